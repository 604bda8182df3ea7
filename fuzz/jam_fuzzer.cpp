// The JAM reader over a fuzzed base: the input is split into the four files, the base
// is opened, every listed message read, and each one read is turned into the stored
// form and back, which must give the same message again, and the same but for one
// attribute bit when that bit is changed.
//
// Input: two 16-bit little-endian lengths, of .jdx and of .jdt; then that many bytes of
// .jdx, that many of .jdt, and the rest is .jhr (.jlr is empty).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "msg/jam_base.hpp"
#include "msg/jam_message.hpp"

namespace fs = std::filesystem;

namespace {

// The scratch folder, made once and removed at exit (kept in a buffer that outlives
// the static objects the exit handlers may run after).
char scratch[64];

const std::string& base_path() {
    static const std::string path = [] {
        std::snprintf(scratch, sizeof scratch, "%s/kesp_jam_fuzz_XXXXXX", fs::exists("/dev/shm") ? "/dev/shm" : "/tmp");
        if (!mkdtemp(scratch)) std::abort();
        std::atexit([] { std::error_code ec; fs::remove_all(scratch, ec); });
        return std::string(scratch) + "/NETMAIL";
    }();
    return path;
}

void write(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::size_t jdx = data[0] | (data[1] << 8);
    std::size_t jdt = data[2] | (data[3] << 8);
    data += 4;
    size -= 4;
    if (jdx > size) jdx = size;
    if (jdt > size - jdx) jdt = size - jdx;
    const std::string& path = base_path();
    write(path + ".jdx", data, jdx);
    write(path + ".jdt", data + jdx, jdt);
    write(path + ".jhr", data + jdx + jdt, size - jdx - jdt);
    write(path + ".jlr", data, 0);

    kesp::JamBase base;
    std::string error;
    if (!kesp::jam_open(base, path, false, error)) return 0;
    for (std::uint32_t number : kesp::jam_numbers_after(base, 0)) {
        kesp::JamRead read;
        if (kesp::jam_read_message(base, number, read, error) != kesp::JAM_OK) continue;
        const kesp::JamMessage& m = read.message;
        const kesp::JamMessage back = kesp::jam_from_fts(kesp::fts_from_jam(m), &m, 2);
        if (back.subfields != m.subfields || back.text != m.text ||
            kesp::build_message_header(back.header, back.subfields) != kesp::build_message_header(m.header, m.subfields)) {
            std::fprintf(stderr, "message %u does not come back the same\n", number);
            std::abort();
        }
        // One bit changed: everything else must still be the message's own.
        kesp::FtsMessage held = kesp::fts_from_jam(m);
        held.header.attribute ^= kesp::ATTR_HOLD;
        const kesp::JamMessage changed = kesp::jam_from_fts(held, &m, 2);
        if (changed.subfields != m.subfields || changed.text != m.text ||
            changed.header.attribute != (m.header.attribute ^ kesp::JAM_ATTR_HOLD)) {
            std::fprintf(stderr, "message %u with one bit changed lost more\n", number);
            std::abort();
        }
        // A new message made from its stored form must not crash either.
        static_cast<void>(kesp::jam_from_fts(kesp::fts_from_jam(m), nullptr, 2));
    }
    return 0;
}
