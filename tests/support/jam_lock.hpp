// Another program's hold on a JAM base, for tests: a child process that takes the lock
// the peers take (fcntl F_SETLK, a write lock on byte 0, length 1, of .jhr) and keeps it
// until the object dies.
#pragma once

#include <string>

namespace kesp_test {

struct JamLockHolder {
    int pid = -1;
    int release_fd = -1;   // closing it lets the child go

    // Locks `jhr_path` from a child; throws when the child cannot take the lock.
    explicit JamLockHolder(const std::string& jhr_path);
    ~JamLockHolder();
    JamLockHolder(const JamLockHolder&) = delete;
    JamLockHolder& operator=(const JamLockHolder&) = delete;
};

// Runs `job` in a child process whose file-size limit (RLIMIT_FSIZE) is `limit` bytes.
// With SIGXFSZ ignored a write past it fails as on a full disk; with `killed` the
// signal kills the child at that write instead, as a kill at that very operation
// would. The child's exit code: what `job` returned, or 99 when it died.
int run_with_file_size_limit(long limit, int (*job)(void*), void* argument, bool killed = false);

} // namespace kesp_test
