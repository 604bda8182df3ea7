/*
 * Builds a node's folder tree, writes its configuration from the public fields, runs the program
 * there and reads back what it logged. run() and start() both call write_files() first, so a
 * changed field reaches the disk with the next run. run() waits and returns the output, while
 * start() hands back a process id that finish() must collect. The expected-text helpers use the
 * same clock value that the run gets through KESP_CLOCK.
 */
#include "support/world.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <sstream>

namespace kesp_test {

namespace {

void write_if_changed(const std::string& path, const std::string& bytes) {
    // path_exists is needed because read_file gives "" for a missing file too, and an empty file
    // would then never be created. Skipping the write keeps the old modification time.
    if (path_exists(path) && read_file(path) == bytes) return;
    write_file(path, bytes);
}

} // namespace

// A line with an empty first field is a node of the Host above it, so node 1 is 2:280/1, the
// default main address in akas.
std::string default_nodelist() {
    return ";A nodelist for tests\r\n"
           "Zone,2,Europe,Town,Zone_Coordinator,-Unpublished-,300,XA\r\n"
           "Host,280,Net_280,Town,Net_Host,-Unpublished-,300,XA\r\n"
           ",1,Node_One,Town,Joe_Sysop,-Unpublished-,300,XA\r\n"
           ",2,Node_Two,Town,Ann_Second,-Unpublished-,300,XA\r\n"
           ",3,Node_Three,Town,Tom_Third,-Unpublished-,300,XA\r\n"
           ",4,Node_Four,Town,Eve_Fourth,-Unpublished-,300,XA\r\n";
}

// Makes the folders that write_files() writes into. No file exists until the first write_files(),
// run() or start().
World::World() : nodelist(default_nodelist()) {
    make_dirs(path("NETMAIL"));
    make_dirs(path("INDEX"));
    make_dirs(path("NODELIST"));
}

std::string World::path(const std::string& relative) const { return root.file(relative); }

// Calls add up, and their blocks stand in call order at the end of the configuration.
void World::warning(const std::string& keyword, const std::vector<std::string>& lines) {
    warnings_ += keyword + "\n";
    for (const std::string& line : lines) warnings_ += line + "\n";
    warnings_ += "end_w\n";
}

std::string World::config_text() const {
    std::string text = "node";
    for (const std::string& aka : akas) text += " " + aka;
    text += "\n";
    if (!sysop.empty()) text += "name " + sysop + "\n";
    // The program sees these DOS paths through KESP_DRIVE_C, so they must stay in step with the
    // names given to path() elsewhere: C:\NETMAIL is path("NETMAIL").
    text += "netpath C:\\NETMAIL\n"
            "idxpath C:\\INDEX\n"
            "logfile C:\\KESP.LOG\n";
    text += "nodelist C:\\NODELIST\\NODELIST.TXT";
    if (!nodelist_domain.empty()) text += " " + nodelist_domain;
    text += "\n";
    if (!pointlist.empty()) text += "pointlist C:\\NODELIST\\POINTS.TXT\n";
    if (bad_mail) text += "badpath C:\\BADMAIL\n";
    text += statements;
    text += warnings_;
    return text;
}

void World::write_files() {
    write_if_changed(path("KESP.CFG"), config_text());
    write_if_changed(path("NODELIST/NODELIST.TXT"), nodelist);
    // Clearing pointlist later takes its statement out of the configuration but leaves a file
    // written earlier in the folder.
    if (!pointlist.empty()) write_if_changed(path("NODELIST/POINTS.TXT"), pointlist);
    if (bad_mail) make_dirs(path("BADMAIL"));
}

std::map<std::string, std::string> World::run_environment() const {
    // The three settings below are assigned after the copy, so they win over entries of the same
    // name in env.
    std::map<std::string, std::string> all = env;
    all["KESP_DRIVE_C"] = root.path;
    all["KESP"] = "C:\\";
    all["KESP_CLOCK"] = std::to_string(clock);
    return all;
}

RunResult World::run(const std::vector<std::string>& args) {
    write_files();
    return run_program(program.empty() ? kesp_binary() : program, args, root.path, run_environment(), limits);
}

int World::start(const std::vector<std::string>& args) {
    write_files();
    // The strings and pointer arrays are made before the fork, which leaves the child nothing but
    // system calls.
    std::vector<std::string> strings = program_environment(run_environment());
    std::vector<char*> envp;
    for (std::string& text : strings) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program.empty() ? kesp_binary() : program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : argv_strings) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        // Opened for reading and writing because this one descriptor serves as input and as both
        // outputs.
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        if (::chdir(root.path.c_str()) != 0) _exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return static_cast<int>(pid);
}

// Call it once for a pid from start(), since the wait releases the process. An exit code of 127
// can mean that the child failed to enter the folder or to execute the program.
int World::finish(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string World::log() const { return read_file(path("KESP.LOG")); }

std::vector<std::string> World::log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line)) {
        // "<mark> HH:MM:SS  <text>"
        if (line.empty() || line.rfind("----------", 0) == 0 || line.size() < 12) continue;
        std::string text = line.substr(12);
        if (line[0] == ':' || text == "Starting Nodelist Compilation" || text == "Nodelist Compiled")
            continue;
        lines.push_back(std::string(1, line[0]) + " " + text);
    }
    return lines;
}

// A log that does not exist is no error here; remove() just returns false.
void World::clear_log() { std::filesystem::remove(path("KESP.LOG")); }

void World::age_netmail(std::int64_t seconds) {
    // Counted from the host's real time, not from the world's clock field.
    std::int64_t then = static_cast<std::int64_t>(std::time(nullptr)) - seconds;
    for (const auto& item : std::filesystem::directory_iterator(netmail()))
        if (item.path().filename() != "kesp.mrk") set_mtime(item.path().string(), then);
}

std::string World::date_line() const {
    std::time_t when = static_cast<std::time_t>(clock);
    std::tm fields{};
    gmtime_r(&when, &fields);
    char text[64];
    std::strftime(text, sizeof text, ", %b %e %Y at %H:%M\r", &fields);
    return text;
}

std::string World::via_end(const std::string& aka) const {
    // The NUL is added as a one-character string, because a NUL inside a literal would end the
    // text when it is appended.
    return "\r\x01Via Kesp+ " + aka + date_line() + std::string(1, '\0');
}

std::string mask_serials(std::string bytes) {
    static const std::string tag = "\x01MSGID: ";
    // Swapping one character keeps the length, so the search can go on from the old position.
    // "3b9aca05" before the carriage return becomes "3b9aca0X"; a tag with no carriage return
    // after it is left alone.
    for (std::size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at + 1)) {
        std::size_t end = bytes.find('\r', at);
        if (end == std::string::npos || end == 0) continue;
        bytes[end - 1] = 'X';
    }
    return bytes;
}

} // namespace kesp_test
