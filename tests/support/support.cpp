/*
 * Lets tests build fixtures on disk, run a program against them and get back its exit code and
 * output. TempDir owns a folder for as long as it lives, and the file helpers throw when a fixture
 * cannot be made. run_program() prepares everything before it forks; the child then sets up its
 * descriptors, account, folder and alarm before the exec, while the parent waits and reads the
 * captured output. A run under another account goes through reachable_copy(), whose copies are
 * shared by later runs of the same process.
 */
#include "support/support.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kesp_test {

TempDir::TempDir() {
    // mkdtemp fills in the X's in place, so this must be a writable array; the result points into
    // it and is copied to path before the array goes.
    char templ[] = "/tmp/kesp_test_XXXXXX";
    char* made = mkdtemp(templ);
    if (!made) throw std::runtime_error("mkdtemp failed");
    path = made;
}

TempDir::~TempDir() {
    // The error_code overloads keep this destructor from throwing. With an empty path nothing is
    // walked or removed, which ~ReachableCopies() relies on.
    std::error_code ec;
    // Give write permission back first, so read-only files and folders go too.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A folder gets its owner bits while it is the current entry, before the iterator's next
        // step has to open it.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path, ec);
}

std::string TempDir::file(const std::string& name) const { return path + "/" + name; }

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty one; path_exists() tells a missing file from
    // an empty one.
    if (!in) return std::string();
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

bool path_exists(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

void set_mtime(const std::string& path, std::int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("utimensat failed on " + path);
}

int unreadable_to_runs(const std::string& node, const std::string& file) {
    if (::chmod(file.c_str(), 0) != 0) throw std::runtime_error("chmod failed on " + file);
    // Mode 000 already stops an ordinary owner, so without root no change of account is needed.
    if (::geteuid() != 0) return -1;
    constexpr int nobody = 65534;
    const auto give = [](const std::string& path) {
        // lchown changes a symbolic link itself, not the file it points to, which may lie outside
        // the folder.
        if (::lchown(path.c_str(), nobody, nobody) != 0) throw std::runtime_error("lchown failed on " + path);
    };
    // The iterator yields only what is below the folder, so the folder itself is given separately.
    give(node);
    for (const auto& item : std::filesystem::recursive_directory_iterator(node)) give(item.path().string());
    return nobody;
}

namespace {

// A program run as another account must be one that account may reach: a checkout below
// a folder it may not enter (root's home is mode 700) would make every such exec fail.
// So it runs from a copy in a folder of its own under /tmp, open to every account, made
// once per program and test process and removed with the process (not with a child
// of it that ends through exit()).
struct ReachableCopies {
    pid_t owner = ::getpid();
    TempDir folder;
    std::map<std::string, std::string> copies;   // the program -> its copy
    ~ReachableCopies() {
        // Members are destroyed after this body, so a forked child that clears its own copy of
        // path leaves the parent's folder in place.
        if (::getpid() != owner) folder.path.clear();
    }
};

std::string reachable_copy(const std::string& program) {
    // Built at the first call, so a process that never changes account makes no folder.
    static ReachableCopies reachable;
    auto found = reachable.copies.find(program);
    if (found != reachable.copies.end()) return found->second;
    // mkdtemp creates the folder with mode 0700, which another account could not enter.
    if (::chmod(reachable.folder.path.c_str(), 0755) != 0)
        throw std::runtime_error("chmod failed on " + reachable.folder.path);
    // The count in front keeps programs with equal file names apart: the first two copies of a
    // "kesp" from different folders are "0-kesp" and "1-kesp".
    const std::string copy = reachable.folder.file(std::to_string(reachable.copies.size()) + "-" +
                                                   std::filesystem::path(program).filename().string());
    std::filesystem::copy_file(program, copy);
    if (::chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("chmod failed on " + copy);
    return reachable.copies[program] = copy;
}

} // namespace

static void drain(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) { into.append(buffer, static_cast<std::size_t>(n)); continue; }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
}

std::vector<std::string> program_environment(const std::map<std::string, std::string>& env) {
    // Ours, less the variables the program reads, plus the given ones.
    static const char* const removed_prefixes[] = {"KESP", "RA=", "FD=", "TZ=", "PATH="};
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        bool drop = false;
        // "KESP" has no "=" and so drops every name that begins with it, KESP_CLOCK included;
        // "TZ=" drops only TZ itself and leaves TZDIR.
        for (const char* prefix : removed_prefixes)
            if (std::strncmp(*e, prefix, std::strlen(prefix)) == 0) drop = true;
        if (!drop) env_strings.emplace_back(*e);
    }
    for (const auto& [name, value] : env)
        if (!value.empty()) env_strings.push_back(name + "=" + value);
    // The tests run as root in CI: the warning about it is left to the tests of it.
    if (!env.contains("KESP_AS_ROOT")) env_strings.emplace_back("KESP_AS_ROOT=1");
    return env_strings;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::map<std::string, std::string>& env,
                      const RunLimits& limits) {
    std::vector<std::string> env_strings = program_environment(env);

    // These pointers lead into env_strings, which must not change until the exec. execve needs the
    // closing null pointer.
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string executable = limits.uid >= 0 ? reachable_copy(program) : program;
    // argv[0] stays the path the caller gave, even when a copy is executed.
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    // Output goes to temporary files, so that large outputs cannot dead-lock.
    char out_name[] = "/tmp/kesp_out_XXXXXX";
    char err_name[] = "/tmp/kesp_err_XXXXXX";
    int out_fd = mkstemp(out_name);
    int err_fd = mkstemp(err_name);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(out_name);
    ::unlink(err_name);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        // The group goes first: once the user is no longer root, setgid would be refused. The
        // output files are already open, so the new account needs no rights to them.
        if (limits.uid >= 0 && (::setgid(static_cast<gid_t>(limits.uid)) != 0 ||
                                ::setuid(static_cast<uid_t>(limits.uid)) != 0))
            _exit(126);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(127);
        // SIGALRM, which the program leaves alone, ends it when the time is up.
        if (limits.seconds != 0) ::alarm(limits.seconds);
        ::execve(executable.c_str(), argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process. A
        // failed chdir or exec shows up as exit code 127, a failed change of account as 126.
        _exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // An alarm set before execve stays pending across it, so the limit also holds for the new
    // program.
    result.timed_out = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    ::lseek(out_fd, 0, SEEK_SET);
    ::lseek(err_fd, 0, SEEK_SET);
    // The child's descriptors share their file offset with these, so it stands at the end of the
    // output until the rewind above.
    drain(out_fd, result.out);
    drain(err_fd, result.err);
    ::close(out_fd);
    ::close(err_fd);
    return result;
}

std::string kesp_binary() { return KESP_BINARY; }
std::string kesp286_binary() { return KESP286_BINARY; }
std::string kesp_faults_binary() { return KESP_FAULTS_BINARY; }

std::string realdata_dir() {
    std::string dir = KESP_REALDATA_DIR;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    return std::string();
}

void put_u16(std::string& bytes, std::size_t offset, std::uint16_t value) {
    // Grows the string only when needed: offset 4 in an empty string gives 6 bytes, the first four
    // NUL.
    if (bytes.size() < offset + 2) bytes.resize(offset + 2, '\0');
    // Low byte first: 280 (0x0118) is stored as 0x18, 0x01.
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

void put_u32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    // Low half first: 0x12345678 becomes 78 56 34 12.
    put_u16(bytes, offset, static_cast<std::uint16_t>(value & 0xFFFF));
    put_u16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

} // namespace kesp_test
