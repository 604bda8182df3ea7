// A small node's world for end-to-end runs of the kesp executable.
//
// Everything lives in a fresh temporary folder that the program sees as drive C:
// (KESP_DRIVE_C), with the clock fixed by KESP_CLOCK:
//
//   C:\KESP.CFG                 the configuration (written by write_files())
//   C:\KESP.LOG                 the log
//   C:\NETMAIL\                 the netmail folder
//   C:\INDEX\                   the index folder
//   C:\NODELIST\NODELIST.TXT    the nodelist (a pointlist beside it when given)
//   C:\BADMAIL\                 the bad-mail folder, when bad_mail is set
//
// A test changes the public fields, then calls run(); the files are (re)written only
// when their contents changed, so an unchanged nodelist is not compiled again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/support.hpp"

namespace kesp_test {

struct World {
    TempDir root;

    // Own addresses for the node statement, the first is the main address.
    std::vector<std::string> akas = {"2:280/1"};
    // Written as "name <sysop>" (underscores stand for blanks); empty: no name statement.
    std::string sysop = "Joe_Sysop";
    // The nodelist text; by default zone 2, net 280 with the nodes 1 to 4.
    std::string nodelist;
    std::string nodelist_domain;       // domain of the nodelist statement, or none
    std::string pointlist;             // pointlist text; empty: no pointlist statement
    bool bad_mail = false;             // a badpath statement and the folder
    std::string statements;            // further configuration lines, each ending "\n"
    std::int64_t clock = 1000000000;   // KESP_CLOCK: Sep  9 2001 01:46:40 UTC
    std::map<std::string, std::string> env;   // further environment for the run
    RunLimits limits;                          // time limit and account of run()
    std::string program;               // the executable run; empty: kesp

    World();

    // Host path of a DOS path below C:\ given with '/' ("NETMAIL/1.msg").
    std::string path(const std::string& relative) const;
    std::string netmail() const { return path("NETMAIL"); }
    std::string badmail() const { return path("BADMAIL"); }
    std::string netmail_file(const std::string& name) const { return netmail() + "/" + name; }

    // Adds a warning text statement (bad_origin, no_user, ...) with its lines.
    void warning(const std::string& keyword, const std::vector<std::string>& lines);

    // Writes kesp.cfg, the nodelist and the pointlist when they changed.
    void write_files();
    // write_files(), then runs kesp with `args` in C:\.
    RunResult run(const std::vector<std::string>& args = {});

    // write_files(), then starts kesp with `args` in C:\ without waiting (output goes to
    // /dev/null); finish() waits for it and gives its exit code (-1 when a signal
    // ended it).
    int start(const std::vector<std::string>& args = {});
    int finish(int pid);

    // The whole log, and its lines as "<mark> <text>" without the time, leaving out
    // the run headers, empty lines and the nodelist compiler's lines.
    std::string log() const;
    std::vector<std::string> log_lines() const;
    void clear_log();

    // Sets the modification time of every file in the netmail folder but the marker
    // `seconds` back.
    void age_netmail(std::int64_t seconds);

    // The date line the program writes after its Via line at this world's clock
    // (no TZ): ", Sep  9 2001 at 01:46\r".
    std::string date_line() const;
    // This system's Via line with the date and the terminating NUL, for `aka`.
    std::string via_end(const std::string& aka) const;

private:
    std::string config_text() const;
    std::map<std::string, std::string> run_environment() const;
    std::string warnings_;
};

// The nodelist lines of the default world.
std::string default_nodelist();

// Replaces the last hex digit of every MSGID serial (its low four bits come from the
// processor clock) by 'X', so that generated messages compare byte for byte.
std::string mask_serials(std::string bytes);

} // namespace kesp_test
