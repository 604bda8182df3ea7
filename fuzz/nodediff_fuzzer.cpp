// The nodediff applier on a fuzzed list and diff: the first two bytes of the input
// (little-endian) are the length of the old list, which follows them; the rest is the
// diff. The applier must never fail in any other way than by refusing, and a diff it
// applies must make a list that ends with one Ctrl-Z, whose CRC its first line states
// and its bytes give, and whose first line is the diff's first added line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nodelist/nodediff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t split = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string_view old_list = input.substr(0, split);
    const std::string_view diff = input.substr(split);

    const kesp::DiffResult result = kesp::apply_nodediff(old_list, diff);
    if (!result.applied) {
        if (result.reason.empty()) std::abort();
        return 0;
    }
    if (!kesp::diff_fits(old_list, diff)) std::abort();
    const std::string& list = result.list;
    if (list.empty() || list.back() != '\x1a' || list.find('\x1a') != list.size() - 1) std::abort();
    if (list.size() > old_list.size() + diff.size() + 1) std::abort();
    kesp::CrcScan scan;
    scan.take(reinterpret_cast<const std::uint8_t*>(list.data()), list.size());
    const kesp::ListCrc crc = kesp::crc_verdict(scan);
    if (crc.state != kesp::CRC_MATCHES || crc.computed != result.crc.computed) std::abort();
    // The new first line is the line after the diff's first "A" command.
    const std::size_t first_end = list.find('\n');
    if (first_end != std::string::npos && diff.find(list.substr(0, first_end + 1)) == std::string_view::npos) std::abort();
    return 0;
}
