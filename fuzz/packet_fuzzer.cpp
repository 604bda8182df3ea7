// libFuzzer entry over kespq's packet reader and its report. Whatever the bytes, the
// reading must hold together: damage named within the file, messages in file order
// with their fields within their limits, a packet called sound only when it ends with
// its end-of-packet word exactly at the end of the file, and a report that keeps the
// password's letters back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kespq/packet.hpp"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kesp;
    const PacketReading reading = read_packet(data, size);
    check(reading.size == size);
    for (const PacketDamage& d : reading.damage) check(d.offset <= size && d.after_messages <= reading.messages.size());
    std::size_t previous = 0;
    for (const PacketMessage& m : reading.messages) {
        check(m.offset >= PACKET_HEADER_SIZE && m.offset > previous && m.offset + PACKED_MESSAGE_FIXED_SIZE <= size);
        check(data[m.offset] == 2 && data[m.offset + 1] == 0);   // the message type word
        previous = m.offset;
        check(!m.to_user || m.to_user->size() < PACKED_TO_MAX);
        check(!m.from_user || m.from_user->size() < PACKED_FROM_MAX);
        check(!m.subject || m.subject->size() < PACKED_SUBJECT_MAX);
        check(!m.text || m.text->find('\0') == std::string::npos);
    }
    if (reading.end_offset) {
        check(*reading.end_offset + 2 <= size && data[*reading.end_offset] == 0 && data[*reading.end_offset + 1] == 0);
        check(*reading.end_offset >= previous);
    }
    if (reading.damage.empty()) check(reading.header && reading.end_offset && *reading.end_offset + 2 == size);

    const std::string report = packet_report("fuzz.pkt", reading, false);
    check(!report.empty() && report.back() == '\n');
    if (reading.header && !reading.header->password.empty()) {
        const std::size_t n = reading.header->password.size();
        const std::string line = "\n  password     set, " + std::to_string(n) + (n == 1 ? " character" : " characters") +
                                 " (--show-password shows it)\n";
        check(report.find(line) != std::string::npos);
    }
    return 0;
}
