// One netmail pass over 5,000 messages of about 2 KB each, as a whole `kesp -f` run,
// against `cp -r` of the same folder. Each pass starts from a fresh copy of the
// generated folder (the copy is not timed), so every iteration does the same work.
//
//   make bench && build-bench/bench/bench_pass
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// Times two jobs on one generated folder through Google Benchmark: a recursive copy by `cp`, and a
// run of the program named by KESP_BINARY. A single Node object, made on first use by node(),
// writes the messages, configuration and nodelist under a temporary root, sets the environment
// that child processes inherit, and deletes the root at exit. Each iteration resets its target
// folder and calls settle() while the clock is paused, so the timed part is one shell command.
constexpr int MESSAGES = 5000;

namespace fs = std::filesystem;

void put16(std::string& bytes, std::size_t at, unsigned value) {
    // Low byte first: 280 is 0x0118, so 0x18 goes to `at` and 0x01 to the byte after it. Both
    // positions must already exist, as operator[] does not grow the string.
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string message_bytes(int number) {
    std::string header(190, '\0');
    std::string from = "Alice Sender", to = "Bob Receiver", subject = "Message " + std::to_string(number);
    // Each replace puts in as many bytes as it takes out, so the header stays 190 bytes long and
    // the later offsets hold.
    header.replace(0, from.size(), from);
    header.replace(36, to.size(), to);
    header.replace(72, subject.size(), subject);
    header.replace(144, 19, "01 Jun 91  12:00:00");
    put16(header, 166, 3);     // dest_node
    put16(header, 168, 2);     // orig_node
    put16(header, 172, 280);   // orig_net
    put16(header, 174, 280);   // dest_net
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08x", 0x10000000u + static_cast<unsigned>(number));
    std::string text = "\x01INTL 2:280/3 2:280/2\r\x01MSGID: 2:280/2 " + std::string(serial) +
                       "\r\x01PID: Editor 1.0\r";
    // The 64 bytes of control lines grow by 75 a turn: 26 turns give 2,014, the Via line adds 41,
    // and with header and NUL each file has 2,246 bytes.
    while (text.size() < 2000)
        text += "A line of netmail text, as people write it, ending with a carriage return.\r";
    text += "\x01Via Other 2:280/2, Jun  1 1991 at 12:00\r";
    return header + text + std::string(1, '\0');
}

struct Node {
    fs::path root;
    fs::path source;   // the generated netmail folder, never run on

    Node() {
        root = fs::temp_directory_path() / ("kesp_pass_bench_" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "index");
        fs::create_directories(root / "nodelist");
        source = root / "source";
        fs::create_directories(source);
        write_bytes(root / "kesp.cfg",
                    "node 2:280/1\nname Joe_Sysop\nnetpath C:\\NETMAIL\nidxpath C:\\INDEX\n"
                    "logfile C:\\KESP.LOG\nnodelist C:\\NODELIST\\NODELIST.TXT\n");
        write_bytes(root / "nodelist" / "NODELIST.TXT",
                    "Zone,2,Europe,Town,Zc,-Unpublished-,300,XA\r\n"
                    "Host,280,Net_280,Town,Nh,-Unpublished-,300,XA\r\n"
                    ",1,Node_One,Town,Joe_Sysop,-Unpublished-,300,XA\r\n"
                    ",2,Node_Two,Town,Ann_Second,-Unpublished-,300,XA\r\n"
                    ",3,Node_Three,Town,Tom_Third,-Unpublished-,300,XA\r\n");
        for (int n = 1; n <= MESSAGES; ++n)
            write_bytes(source / (std::to_string(n) + ".msg"), message_bytes(n));
        ::setenv("KESP_DRIVE_C", root.c_str(), 1);
        ::setenv("KESP", "C:\\", 1);
        ::unsetenv("FD");
        ::unsetenv("RA");
        ::unsetenv("TZ");
        ::unsetenv("KESPTZ");
        // Comes after the setenv calls because the child started by run_kesp() gets its
        // environment from this process.
        fresh_netmail();
        run_kesp();   // compiles the nodelist once, outside the measurements
    }
    ~Node() {
        // The error_code overload keeps a failed removal from throwing, which would end the
        // process inside a destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void fresh_netmail() {
        // The old folder has to go first, since fs::copy reports an error for a file that already
        // exists. On the first call there is none, and remove_all accepts that.
        fs::remove_all(root / "netmail");
        fs::copy(source, root / "netmail");
    }
    void run_kesp() {
        std::string command = "cd '" + root.string() + "' && '" KESP_BINARY "' -f >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "kesp run failed\n");
    }
};

// Both measurements start with nothing left to write back from the set-up.
void settle() {
    if (std::system("sync") != 0) std::fprintf(stderr, "sync failed\n");
}

Node& node() {
    // Built by whichever benchmark runs first, before its timed loop, and shared by both.
    static Node the_node;
    return the_node;
}

void BM_copy_folder(benchmark::State& state) {
    Node& n = node();
    std::string command = "cp -r '" + n.source.string() + "' '" + (n.root / "copy").string() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        // If `copy` still existed, `cp -r` would put the folder inside it as copy/source instead
        // of making it anew.
        fs::remove_all(n.root / "copy");
        settle();
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}
// The work is done in child processes, whose CPU time is not this process's own, so real time is
// what gets reported.
BENCHMARK(BM_copy_folder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_kesp_pass(benchmark::State& state) {
    Node& n = node();
    for (auto _ : state) {
        state.PauseTiming();
        n.fresh_netmail();
        settle();
        state.ResumeTiming();
        n.run_kesp();
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}
BENCHMARK(BM_kesp_pass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
