// crash_states: the crash states of a write log, and their images.
//
//   crash_states list LOG SAMPLES SEED     one state per line (see write_log.hpp)
//   crash_states make BASE LOG OUT STATE   the image of one state ("POINT" or
//                                          "POINT KEPT,KEPT,...", as list prints it)
//   crash_states count LOG                 "records writes flushes bytes" of the log
#include <cstdio>
#include <cstdlib>
#include <string>

#include "write_log.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: crash_states list LOG SAMPLES SEED\n"
                 "       crash_states make BASE LOG OUT STATE\n"
                 "       crash_states count LOG\n");
    return 2;
}

bool load(const char* path, kesp_crash::WriteLog& log) {
    std::string error;
    if (kesp_crash::read_write_log(path, log, error)) return true;
    std::fprintf(stderr, "crash_states: %s\n", error.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    kesp_crash::WriteLog log;
    if (command == "list" && argc == 5) {
        if (!load(argv[2], log)) return 1;
        const auto states =
            kesp_crash::crash_states(log, std::strtoul(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10));
        for (const auto& state : states) std::printf("%s\n", kesp_crash::state_text(state).c_str());
        return 0;
    }
    if (command == "make" && argc == 6) {
        kesp_crash::CrashState state;
        if (!kesp_crash::parse_state(argv[5], state)) {
            std::fprintf(stderr, "crash_states: not a state: %s\n", argv[5]);
            return 2;
        }
        if (!load(argv[3], log)) return 1;
        std::string error;
        if (kesp_crash::make_image(argv[2], log, state, argv[4], error)) return 0;
        std::fprintf(stderr, "crash_states: %s\n", error.c_str());
        return 1;
    }
    if (command == "count" && argc == 3) {
        if (!load(argv[2], log)) return 1;
        std::size_t writes = 0, flushes = 0;
        for (const auto& record : log.records) (record.kind == kesp_crash::RECORD_FLUSH ? flushes : writes)++;
        std::printf("%zu %zu %zu %zu\n", log.records.size(), writes, flushes, log.bytes.size());
        return 0;
    }
    return usage();
}
