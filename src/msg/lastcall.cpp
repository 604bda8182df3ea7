// The system the mailer called last, from FrontDoor's lastcall.fd in the folder named
// by the environment variable FD. The file starts with two records of 84 bytes; of
// each only two fields are used:
//
//   offset size field
//   72     8    address of the system called: zone, net, node, point (u16 each)
//   80     4    u32 compared between the records; the larger one wins (the second
//               record on equal values)
#include "msg/lastcall.hpp"

#include <cstdint>
#include <optional>

#include "host/bytes.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "output/output.hpp"

namespace kesp {

namespace {

constexpr std::size_t LASTCALL_RECORD = 84;
constexpr std::size_t LASTCALL_ADDRESS = 72;
constexpr std::size_t LASTCALL_VALUE = 80;

} // namespace

std::optional<NetAddress> last_call() {
    const char* folder = env_value("FD");
    if (folder == nullptr) return std::nullopt;
    std::string path = strip_backslash(folder) + "\\lastcall.fd";
    HostFile file;
    if (!file_open(file, path, OPEN_READ, SHARE_DENY_NONE)) return std::nullopt;

    std::uint8_t records[2 * LASTCALL_RECORD];
    long got = file_read(file, records, sizeof records);
    file_close(file);
    if (got != static_cast<long>(sizeof records)) {
        show_error("last_call: read error on %s", base_name(path).c_str());
        return std::nullopt;
    }
    const std::uint8_t* first = records;
    const std::uint8_t* second = records + LASTCALL_RECORD;
    const std::uint8_t* winner =
        get_u32(first + LASTCALL_VALUE) > get_u32(second + LASTCALL_VALUE) ? first : second;
    const std::uint8_t* at = winner + LASTCALL_ADDRESS;
    return NetAddress{get_u16(at), get_u16(at + 2), get_u16(at + 4), get_u16(at + 6)};
}

} // namespace kesp
