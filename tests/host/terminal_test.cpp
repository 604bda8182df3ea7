// The terminal's modes during a run: echo off while the screen is taken (and Ctrl-C
// throwing away no drawn output), and put back
// (with the keys typed meanwhile dropped) on every way out. Each case runs the screen
// kit in a child process on a pseudo-terminal; the test reads the terminal's modes
// through the master side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/screen.hpp"
#include "host/system.hpp"
#include "host/terminal.hpp"

namespace {

constexpr char ENTER_SCREEN[] = "\x1b[?1049h";
constexpr char LEAVE_SCREEN[] = "\x1b[?1049l";

volatile sig_atomic_t go_on = 0;
void on_go(int) { go_on = 1; }

// How the child ends once the test has looked at the terminal: by the program's own
// end of the screen, by exit() alone, by a signal the parent sends, or by a SIGTERM
// that comes while signals are held (as while a message is rewritten), which ends
// the run with exit code 1 and its clean-up when they are released.
enum Ending { END_SCREEN, EXIT_ONLY, BY_SIGNAL, HELD_SIGTERM };

struct Case {
    const char* name;
    Ending ending;
    int signal_number;   // for BY_SIGNAL
};

// Reads from the master until `text` has come (true) or the child has gone (false).
bool read_until(int master, std::string& output, const std::string& text) {
    char buffer[4096];
    while (output.find(text) == std::string::npos) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else return false;
    }
    return true;
}

void read_rest(int master, std::string& output) { read_until(master, output, std::string(1, '\0')); }

bool echo_on(int master) {
    struct termios modes {};
    return ::tcgetattr(master, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

// Whether an interrupt key (Ctrl-C, which the run ignores) leaves the terminal's queued
// output alone; without NOFLSH the terminal throws away what was drawn and not yet shown.
bool output_kept_on_interrupt(int master) {
    struct termios modes {};
    return ::tcgetattr(master, &modes) == 0 && (modes.c_lflag & NOFLSH) != 0;
}

constexpr char KEYS_IN[] = "<keys in>";

// The child: takes the screen as kesp does (Ctrl-C ignored), says so once the keys the
// test types have reached the terminal, waits for SIGUSR1, then ends as the case says.
// Exit code 3 when keys typed during the run were still waiting after the modes came
// back; 4 when they never arrived.
[[noreturn]] void child(Ending ending) {
    struct rlimit no_core {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setenv("TERM", "xterm", 1);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGUSR1, on_go);
    sigset_t usr1, before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &usr1, &before);
    kesp::init_screen();
    int waiting = 0;
    for (int tries = 0; waiting == 0; ++tries) {
        if (tries == 500) _exit(4);
        ::usleep(10000);
        ::ioctl(STDIN_FILENO, FIONREAD, &waiting);
    }
    if (ending == HELD_SIGTERM) kesp::hold_signals();
    if (::write(STDOUT_FILENO, KEYS_IN, sizeof KEYS_IN - 1) < 0) _exit(5);
    if (ending == HELD_SIGTERM) {
        sigset_t pending;
        do {
            ::usleep(1000);
            sigemptyset(&pending);
            ::sigpending(&pending);
        } while (!sigismember(&pending, SIGTERM));
        kesp::release_signals();
        _exit(6);
    }
    while (!go_on) ::sigsuspend(&before);
    if (ending == END_SCREEN) {
        kesp::end_screen();
        ::ioctl(STDIN_FILENO, FIONREAD, &waiting);
        _exit(waiting == 0 ? 0 : 3);
    }
    if (ending == EXIT_ONLY) std::exit(0);   // atexit gives the terminal back
    for (;;) ::pause();
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif

TEST(TerminalModes, EchoOffForTheRunAndBackOnEveryWayOut) {
    const Case cases[] = {
        {"end of the screen", END_SCREEN, 0},
        {"exit alone", EXIT_ONLY, 0},
        {"SIGTERM", BY_SIGNAL, SIGTERM},
        {"SIGHUP", BY_SIGNAL, SIGHUP},
        {"SIGQUIT", BY_SIGNAL, SIGQUIT},
        {"SIGSEGV", BY_SIGNAL, SIGSEGV},
        {"SIGABRT", BY_SIGNAL, SIGABRT},
        {"SIGTERM while held", HELD_SIGTERM, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Under AddressSanitizer the sanitizer's own handler takes SIGSEGV (it reports and
        // exits), so that way out is tried only in the plain build.
        if (address_sanitizer && c.signal_number == SIGSEGV) continue;
        struct winsize size {};
        size.ws_row = 25;
        size.ws_col = 80;
        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
        ASSERT_GE(pid, 0);
        if (pid == 0) child(c.ending);

        std::string output;
        ASSERT_TRUE(read_until(master, output, ENTER_SCREEN)) << output;
        EXPECT_FALSE(echo_on(master));
        EXPECT_TRUE(output_kept_on_interrupt(master));
        // Keys typed now, Ctrl-C among them, are neither shown nor left for the shell.
        ASSERT_EQ(::write(master, "typed\x03more\n", 11), 11);
        EXPECT_TRUE(read_until(master, output, KEYS_IN)) << output;
        ::kill(pid, c.ending == END_SCREEN || c.ending == EXIT_ONLY ? SIGUSR1 : c.signal_number);
        read_rest(master, output);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(echo_on(master));
        EXPECT_FALSE(output_kept_on_interrupt(master));   // the modes as they were
        ::close(master);

        if (c.ending == BY_SIGNAL)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.ending == HELD_SIGTERM ? 1 : 0)) << status;
        EXPECT_GT(output.rfind(LEAVE_SCREEN), output.rfind(ENTER_SCREEN)) << output;
        EXPECT_EQ(output.find("typed"), std::string::npos) << output;
        EXPECT_EQ(output.find("more"), std::string::npos) << output;
        EXPECT_EQ(output.find("^C"), std::string::npos) << output;
    }
}

volatile sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

// A Ctrl-C typed while the screen is drawn costs none of it: the terminal would
// otherwise drop, with the interrupt, whatever the program had written and the
// terminal not yet shown, leaving part of a window (or the hidden cursor) unshown.
// The child draws while the test reads nothing, says so through a pipe, and the test
// types Ctrl-C before it reads.
TEST(TerminalModes, CtrlCCostsNothingDrawn) {
    // More than the terminal passes on at once: the rest waits in its queue.
    const std::string drawn = "drawn:" + std::string(7000, '#') + ":end";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        ::setenv("TERM", "xterm", 1);
        ::signal(SIGINT, on_interrupt);   // kesp ignores it; here it tells the interrupt came
        kesp::init_screen();
        // Without blocking: a terminal that cannot queue it all fails the case at once.
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
        if (::write(STDOUT_FILENO, drawn.data(), drawn.size()) != static_cast<ssize_t>(drawn.size())) _exit(5);
        ::fcntl(STDOUT_FILENO, F_SETFL, flags);
        if (::write(ready[1], "r", 1) != 1) _exit(5);
        for (int tries = 0; !interrupted; ++tries) {
            if (tries == 500) _exit(4);
            ::usleep(10000);
        }
        kesp::end_screen();
        _exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child could not write what it draws";
    ::close(ready[0]);
    ASSERT_EQ(::write(master, "\x03", 1), 1);
    std::string output;
    read_rest(master, output);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "4: no interrupt came; " << status;
    EXPECT_NE(output.find(ENTER_SCREEN), std::string::npos) << output;
    EXPECT_NE(output.find(drawn), std::string::npos) << output;
    EXPECT_GT(output.rfind(LEAVE_SCREEN), output.rfind(ENTER_SCREEN)) << output;
}

// A run in the background of its terminal (started with "&") leaves the modes alone:
// changing them would stop it with SIGTTOU, and the keys are not its to see.
TEST(TerminalModes, BackgroundRunLeavesTheModesAlone) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The session leader holds the foreground; the run goes into a group of its own.
        const pid_t run = ::fork();
        if (run == 0) {
            ::setpgid(0, 0);
            ::setenv("TERM", "xterm", 1);
            kesp::init_screen();
            const bool drawn = !kesp::screen_headless();
            kesp::end_screen();
            _exit(drawn ? 0 : 4);
        }
        int status = 0;
        if (::waitpid(run, &status, WUNTRACED) != run) _exit(5);
        if (WIFSTOPPED(status)) {
            ::kill(run, SIGKILL);
            _exit(6);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 7);
    }
    std::string output;
    read_rest(master, output);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(echo_on(master));
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "6: the background run was stopped by the terminal";
    EXPECT_NE(output.find(ENTER_SCREEN), std::string::npos) << output;
}

} // namespace
