/*
 * Runs work in forked children where a test needs a second process: one holding a file lock, or
 * one with its own file-size limit. The lock holder talks to its child over two pipes, one
 * bringing back the child's answer and one whose closing tells it to leave. Both kinds of child
 * end with _exit, so they never return into the test program.
 */
#include "support/jam_lock.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace kesp_test {

// fcntl locks belong to a process and do not conflict within it, so the lock must be held by
// another one.
JamLockHolder::JamLockHolder(const std::string& jhr_path) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(jhr_path.c_str(), O_RDWR);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0;
        range.l_len = 1;
        // F_SETLK does not wait: a file that cannot be opened or is already locked gives 'n'.
        const char answer = fd >= 0 && ::fcntl(fd, F_SETLK, &range) == 0 ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
        char byte;
        // Blocks until the parent's end of the pipe closes, which also happens if the parent dies.
        while (::read(release[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    pid = child;
    release_fd = release[1];
    char answer = 'n';
    const bool told = ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    // The destructor does not run when a constructor throws, so the child is released and reaped
    // here.
    if (!told || answer != 'y') {
        ::close(release_fd);
        int status;
        ::waitpid(pid, &status, 0);
        throw std::runtime_error("the child could not lock " + jhr_path);
    }
}

JamLockHolder::~JamLockHolder() {
    // Closing comes first; waiting before it would block forever.
    if (release_fd >= 0) ::close(release_fd);
    release_fd = -1;
    if (pid > 0) {
        int status;
        ::waitpid(pid, &status, 0);
    }
    pid = -1;
}

int run_with_file_size_limit(long limit, int (*job)(void*), void* argument, bool killed) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        std::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
        struct rlimit no_core {};
        ::setrlimit(RLIMIT_CORE, &no_core);
        struct rlimit size {};
        size.rlim_cur = size.rlim_max = static_cast<rlim_t>(limit);
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(98);
        ::_exit(job(argument));
    }
    int status = 0;
    // A limit that cannot be set gives 98, death by a signal 99.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 99;
    return WEXITSTATUS(status);
}

} // namespace kesp_test
