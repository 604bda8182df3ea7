// The zone and point words of the header kept in step with the message's addresses.
#include "msg/addrwords.hpp"

#include "config/settings.hpp"
#include "host/bytes.hpp"
#include "msg/akas.hpp"

namespace kesp {

std::array<std::uint8_t, 8> address_words(const Message& m, std::uint16_t zone) {
    const bool intl = m.intl.dest_zone != 0;
    std::array<std::uint8_t, 8> words{};
    put_u16(words.data() + 0, intl ? m.intl.dest_zone : zone);
    put_u16(words.data() + 2, intl ? m.intl.orig_zone : zone);
    put_u16(words.data() + 4, m.topt > 0 ? static_cast<std::uint16_t>(m.topt) : 0);
    put_u16(words.data() + 6, m.fmpt > 0 ? static_cast<std::uint16_t>(m.fmpt) : 0);
    return words;
}

void note_address_words(Message& m) {
    const std::uint16_t main_zone = settings.akas.empty() ? 0 : settings.akas.front().zone;
    m.address_words = m.header_as_read.fill == address_words(m, main_zone);
}

void update_address_words(Message& m) {
    if (!m.address_words) return;
    // Without an INTL the message stays within the zone of the own address it is for.
    m.header.fill = address_words(m, aka_at(m.dest_aka).zone);
}

} // namespace kesp
