// Helpers shared by the test suites.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kesp_test {

// A fresh folder under /tmp, removed with everything in it when the object dies.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // path + "/" + name
    std::string file(const std::string& name) const;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool path_exists(const std::string& path);
void make_dirs(const std::string& path);
// Sets the modification time of a file (seconds since 1970).
void set_mtime(const std::string& path, std::int64_t seconds);

struct RunResult {
    int exit_code = -1;       // -1 when it did not exit normally
    std::string out;          // standard output
    std::string err;          // standard error
    bool timed_out = false;   // killed at the end of its time limit
};

// Limits of one run: a time limit in seconds (0: none) after which the program is
// killed, and an account to run it as (-1: the test's own; only root can change it). Run
// as another account, the program is started from a copy in a folder every account may
// enter, so that a checkout below a closed folder (root's home) does not stop it.
struct RunLimits {
    unsigned seconds = 0;
    int uid = -1;
};

// Makes `file` one that a run of the program may not open, whoever runs the test: its
// mode 000, and, when the test runs as root (whom no mode stops), the folder `node`
// with everything in it given to an unprivileged account. The account to run as, for
// RunLimits::uid: that account's, or -1 when the test's own will do.
int unreadable_to_runs(const std::string& node, const std::string& file);

// The environment run_program gives a program: the test's own less KESP*, RA, FD, TZ
// and PATH, plus `env` (an empty value removes a variable), as "NAME=value" strings.
// KESP_AS_ROOT=1 is added unless `env` names it, so that a test run as root sees no
// warning about root.
std::vector<std::string> program_environment(const std::map<std::string, std::string>& env);

// Runs `program` with `args` in `cwd`, standard input from /dev/null, output captured.
// The environment is the test's own less KESP*, RA, FD, TZ and PATH, plus `env`
// (an empty value in `env` removes a variable).
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::map<std::string, std::string>& env = {},
                      const RunLimits& limits = {});

// The kesp executable built with the tests.
std::string kesp_binary();
std::string kesp286_binary();
// kesp built with the host layer's fault hook (KESP_FAULT): tests only.
std::string kesp_faults_binary();
// Folder of the real nodelists shipped beside the project ("" when absent).
std::string realdata_dir();

// Little-endian builders for binary fixtures.
void put_u16(std::string& bytes, std::size_t offset, std::uint16_t value);
void put_u32(std::string& bytes, std::size_t offset, std::uint32_t value);

} // namespace kesp_test
