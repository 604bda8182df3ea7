// The JAM layouts read from and built into bytes (see jam_format.hpp).
#include "msg/jam_format.hpp"

#include <algorithm>
#include <cstring>

#include "host/bytes.hpp"

namespace kesp {

namespace {

// The NUL is part of the signature, so it is compared and copied as four raw bytes, never as a C
// string.
constexpr char SIGNATURE[4] = {'J', 'A', 'M', '\0'};

// 24 + 1000 = 1024: the copies of `reserved` in parse_base_header and build_base_header end
// exactly at the end of the record.
static_assert(JBH_RESERVED + sizeof(JamBaseHeader::reserved) == JAM_BASE_HEADER_SIZE);
// 72 + 4 = 76, so the single size check at the top of parse_fixed_header covers every read up to
// `cost`.
static_assert(JMH_COST + 4 == JAM_FIXED_HEADER_SIZE);
static_assert(JMH_SUBFIELD_LENGTH == JMH_RESERVED_WORD + 2 && JMH_TIMES_READ == JMH_SUBFIELD_LENGTH + 4);
static_assert(JMH_TEXT_OFFSET == JMH_ATTRIBUTE2 + 4 && JMH_TEXT_LENGTH == JMH_TEXT_OFFSET + 4);

// One entry per byte value, computed at compile time, which lets jam_crc take a whole byte per
// step instead of eight bits.
struct CrcTable {
    std::uint32_t entries[256];
    constexpr CrcTable() : entries() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t crc = i;
            // A set low bit is shifted out and folds the polynomial in. For i = 128, seven shifts
            // bring it down to 1 and the eighth gives 0 ^ edb88320, so entry 128 is the polynomial
            // itself.
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
            entries[i] = crc;
        }
    }
};
constexpr CrcTable CRC_TABLE;

// Reads four bytes unconditionally, so each caller first makes sure that many are there.
bool has_signature(const std::uint8_t* bytes) { return std::memcmp(bytes, SIGNATURE, 4) == 0; }

std::string cut_short(const char* what, std::size_t got, std::size_t wanted) {
    return std::string(what) + " ends after " + std::to_string(got) + " of " + std::to_string(wanted) + " bytes";
}

// Overwrites four bytes in place and does not grow the string: `out` must already hold offset + 4
// bytes.
void put_u32_at(std::string& out, std::size_t offset, std::uint32_t value) {
    put_u32(reinterpret_cast<std::uint8_t*>(out.data()) + offset, value);
}

} // namespace

// Empty input leaves the start value, ffffffff, which is the same number as JAM_NONE.
std::uint32_t jam_crc(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        auto byte = static_cast<std::uint8_t>(c);
        // The explicit range keeps the result independent of the locale; bytes from 0x80 up pass
        // unchanged.
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte + ('a' - 'A'));
        crc = CRC_TABLE.entries[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

// Both checks come before the first store, so on a fault `out` keeps what it held.
JamFault parse_base_header(const std::uint8_t* bytes, std::size_t size, JamBaseHeader& out) {
    if (size < JAM_BASE_HEADER_SIZE) return {JAM_CUT_SHORT, cut_short("the base header", size, JAM_BASE_HEADER_SIZE)};
    if (!has_signature(bytes + JBH_SIGNATURE)) return {JAM_BAD_SIGNATURE, "the base header's signature is not JAM"};
    out.date_created = get_u32(bytes + JBH_DATE_CREATED);
    out.mod_counter = get_u32(bytes + JBH_MOD_COUNTER);
    out.active_msgs = get_u32(bytes + JBH_ACTIVE_MSGS);
    out.password_crc = get_u32(bytes + JBH_PASSWORD_CRC);
    out.base_msg_num = get_u32(bytes + JBH_BASE_MSG_NUM);
    std::memcpy(out.reserved.data(), bytes + JBH_RESERVED, out.reserved.size());
    return {};
}

// The result holds NUL bytes, so its length must come from size().
std::string build_base_header(const JamBaseHeader& header) {
    std::string out(JAM_BASE_HEADER_SIZE, '\0');
    std::memcpy(out.data(), SIGNATURE, 4);
    put_u32_at(out, JBH_DATE_CREATED, header.date_created);
    put_u32_at(out, JBH_MOD_COUNTER, header.mod_counter);
    put_u32_at(out, JBH_ACTIVE_MSGS, header.active_msgs);
    put_u32_at(out, JBH_PASSWORD_CRC, header.password_crc);
    put_u32_at(out, JBH_BASE_MSG_NUM, header.base_msg_num);
    std::memcpy(out.data() + JBH_RESERVED, header.reserved.data(), header.reserved.size());
    return out;
}

JamFault parse_fixed_header(const std::uint8_t* bytes, std::size_t size, JamFixedHeader& out) {
    if (size < JAM_FIXED_HEADER_SIZE) return {JAM_CUT_SHORT, cut_short("the header", size, JAM_FIXED_HEADER_SIZE)};
    if (!has_signature(bytes + JMH_SIGNATURE)) return {JAM_BAD_SIGNATURE, "the header's signature is not JAM"};
    // Stored before it is tested: on JAM_BAD_REVISION `out` holds the revision found, while its
    // other fields keep their former values.
    out.revision = get_u16(bytes + JMH_REVISION);
    if (out.revision != JAM_REVISION)
        return {JAM_BAD_REVISION, "the header is of revision " + std::to_string(out.revision) + ", not 1"};
    out.reserved_word = get_u16(bytes + JMH_RESERVED_WORD);
    out.subfield_length = get_u32(bytes + JMH_SUBFIELD_LENGTH);
    out.times_read = get_u32(bytes + JMH_TIMES_READ);
    out.msgid_crc = get_u32(bytes + JMH_MSGID_CRC);
    out.reply_crc = get_u32(bytes + JMH_REPLY_CRC);
    out.reply_to = get_u32(bytes + JMH_REPLY_TO);
    out.reply_first = get_u32(bytes + JMH_REPLY_FIRST);
    out.reply_next = get_u32(bytes + JMH_REPLY_NEXT);
    out.date_written = get_u32(bytes + JMH_DATE_WRITTEN);
    out.date_received = get_u32(bytes + JMH_DATE_RECEIVED);
    out.date_processed = get_u32(bytes + JMH_DATE_PROCESSED);
    out.message_number = get_u32(bytes + JMH_MESSAGE_NUMBER);
    out.attribute = get_u32(bytes + JMH_ATTRIBUTE);
    out.attribute2 = get_u32(bytes + JMH_ATTRIBUTE2);
    out.text_offset = get_u32(bytes + JMH_TEXT_OFFSET);
    out.text_length = get_u32(bytes + JMH_TEXT_LENGTH);
    out.password_crc = get_u32(bytes + JMH_PASSWORD_CRC);
    out.cost = get_u32(bytes + JMH_COST);
    return {};
}

// On a fault `used` stays 0, but `out` keeps the subfields read before the damage, so the caller
// must look at the fault first.
JamFault parse_subfields(const std::uint8_t* bytes, std::size_t available, std::uint32_t stored,
                         std::vector<JamSubfield>& out, std::size_t& used) {
    out.clear();
    used = 0;
    const std::size_t size = stored;
    // A subfield length past the end of the file is the damage to name, whatever the
    // bytes up to the end look like.
    const auto damaged = [&](std::string detail) -> JamFault {
        if (available < size)
            return {JAM_CUT_SHORT, "the header's " + std::to_string(size) + " bytes of subfields run past the end of .jhr"};
        return {JAM_SUBFIELDS_OVERRUN, std::move(detail)};
    };
    // Reads are bounded by `end`, while the loop runs to `size`; a file that ends early therefore
    // enters the loop again and is reported instead of passing as a shorter list.
    const std::size_t end = std::min(size, available);
    std::size_t at = 0;
    // Subfields of 5 and 3 data bytes take 24 bytes, and a doubled length says 40: at 24, 24 + 8 *
    // 2 == 40 stops the loop. The sum alone proves nothing: with a correct length of 20, a 4-byte
    // subfield ends at 12 and 12 + 8 == 20 too, though an empty subfield still follows. Hence the
    // second condition, that the file ends or a signature follows.
    while (at < size) {
        // Where a subfield length that counted every subfield header twice would end.
        if (at + JAM_SUBFIELD_HEADER_SIZE * out.size() == size && !out.empty() &&
            (at == available || (available - at >= 4 && has_signature(bytes + at))))
            break;
        // `at` never passes `end`, because each length is checked against `left` before it is
        // added; the subtraction cannot wrap.
        const std::size_t left = end - at;
        if (at >= end || left < JAM_SUBFIELD_HEADER_SIZE)
            return damaged("a subfield header at " + std::to_string(at) + " runs past the " + std::to_string(size) +
                           " bytes of subfields");
        const std::uint16_t id = get_u16(bytes + at);
        const std::uint32_t length = get_u32(bytes + at + 4);
        // `left` is at least 8 here. Subtracting from it, rather than adding to `length`, keeps a
        // huge stored length from overflowing. With 20 bytes left, a length of 12 fits and 13 does
        // not.
        if (length > left - JAM_SUBFIELD_HEADER_SIZE)
            return damaged("subfield " + std::to_string(id) + " of " + std::to_string(length) + " bytes at " +
                           std::to_string(at) + " runs past the " + std::to_string(size) + " bytes of subfields");
        JamSubfield field;
        field.id = id;
        field.hi_id = get_u16(bytes + at + 2);
        field.data.assign(reinterpret_cast<const char*>(bytes + at + JAM_SUBFIELD_HEADER_SIZE), length);
        out.push_back(std::move(field));
        at += JAM_SUBFIELD_HEADER_SIZE + length;
    }
    // Equal to `stored` for a correct length and smaller for a doubled one, 24 against 40 in the
    // example above.
    used = at;
    return {};
}

// Data of 5 and 3 bytes gives 76 + 13 + 11 = 100.
std::size_t message_header_size(const std::vector<JamSubfield>& subfields) {
    std::size_t size = JAM_FIXED_HEADER_SIZE;
    for (const JamSubfield& field : subfields) size += JAM_SUBFIELD_HEADER_SIZE + field.data.size();
    return size;
}

// `header` is a copy, so setting its subfield length does not reach the caller's object.
std::string build_message_header(JamFixedHeader header, const std::vector<JamSubfield>& subfields) {
    const std::size_t size = message_header_size(subfields);
    header.subfield_length = static_cast<std::uint32_t>(size - JAM_FIXED_HEADER_SIZE);
    std::string out(JAM_FIXED_HEADER_SIZE, '\0');
    // Must come before `bytes` is taken, as reserving may move the buffer. `bytes` is not used
    // again once the subfields are appended.
    out.reserve(size);
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    std::memcpy(bytes + JMH_SIGNATURE, SIGNATURE, 4);
    put_u16(bytes + JMH_REVISION, header.revision);
    put_u16(bytes + JMH_RESERVED_WORD, header.reserved_word);
    put_u32(bytes + JMH_SUBFIELD_LENGTH, header.subfield_length);
    put_u32(bytes + JMH_TIMES_READ, header.times_read);
    put_u32(bytes + JMH_MSGID_CRC, header.msgid_crc);
    put_u32(bytes + JMH_REPLY_CRC, header.reply_crc);
    put_u32(bytes + JMH_REPLY_TO, header.reply_to);
    put_u32(bytes + JMH_REPLY_FIRST, header.reply_first);
    put_u32(bytes + JMH_REPLY_NEXT, header.reply_next);
    put_u32(bytes + JMH_DATE_WRITTEN, header.date_written);
    put_u32(bytes + JMH_DATE_RECEIVED, header.date_received);
    put_u32(bytes + JMH_DATE_PROCESSED, header.date_processed);
    put_u32(bytes + JMH_MESSAGE_NUMBER, header.message_number);
    put_u32(bytes + JMH_ATTRIBUTE, header.attribute);
    put_u32(bytes + JMH_ATTRIBUTE2, header.attribute2);
    put_u32(bytes + JMH_TEXT_OFFSET, header.text_offset);
    put_u32(bytes + JMH_TEXT_LENGTH, header.text_length);
    put_u32(bytes + JMH_PASSWORD_CRC, header.password_crc);
    put_u32(bytes + JMH_COST, header.cost);
    for (const JamSubfield& field : subfields) {
        std::uint8_t head[JAM_SUBFIELD_HEADER_SIZE];
        put_u16(head, field.id);
        put_u16(head + 2, field.hi_id);
        put_u32(head + 4, static_cast<std::uint32_t>(field.data.size()));
        out.append(reinterpret_cast<const char*>(head), sizeof head);
        out += field.data;
    }
    return out;
}

// Takes no size: the caller must supply 8 bytes. The values fill the struct in declaration order,
// so reordering its members would swap them.
JamIndexRecord parse_index_record(const std::uint8_t* bytes) {
    return {get_u32(bytes), get_u32(bytes + 4)};
}

std::string build_index_record(const JamIndexRecord& record) {
    std::string out(JAM_INDEX_RECORD_SIZE, '\0');
    put_u32_at(out, 0, record.receiver_crc);
    put_u32_at(out, 4, record.header_offset);
    return out;
}

// Needs 16 bytes and, like parse_index_record, depends on the order of the struct's members.
JamLastread parse_lastread(const std::uint8_t* bytes) {
    return {get_u32(bytes), get_u32(bytes + 4), get_u32(bytes + 8), get_u32(bytes + 12)};
}

std::string build_lastread(const JamLastread& record) {
    std::string out(JAM_LASTREAD_SIZE, '\0');
    put_u32_at(out, 0, record.user_crc);
    put_u32_at(out, 4, record.user_id);
    put_u32_at(out, 8, record.last_read);
    put_u32_at(out, 12, record.high_read);
    return out;
}

// The smallest .jhr that can pass is 1100 bytes, with the header at 1024. A record without a
// header has offset ffffffff and normally fails here, so test no_header() first. Subfields are
// left to parse_subfields.
JamFault check_header_place(const JamIndexRecord& record, std::uint64_t jhr_size) {
    const std::uint64_t offset = record.header_offset;
    if (offset >= JAM_BASE_HEADER_SIZE && offset + JAM_FIXED_HEADER_SIZE <= jhr_size) return {};
    return {JAM_HEADER_OUTSIDE, "the index points at " + std::to_string(offset) + ", outside the " +
                                    std::to_string(jhr_size) + " bytes of .jhr"};
}

JamFault check_text_place(const JamFixedHeader& header, std::uint64_t jdt_size) {
    // Summed in 64 bits: fffffff0 + 20 (hex) would wrap to 10 in 32 bits and seem to fit. An empty
    // text exactly at the end of .jdt is accepted.
    const std::uint64_t end = std::uint64_t{header.text_offset} + header.text_length;
    if (end <= jdt_size) return {};
    return {JAM_TEXT_OUTSIDE, "the text at " + std::to_string(header.text_offset) + " of " +
                                  std::to_string(header.text_length) + " bytes runs past the " +
                                  std::to_string(jdt_size) + " bytes of .jdt"};
}

// The pointer leads into the caller's vector and lasts only until that vector changes or goes
// away. `hi_id` is not compared, and later subfields of the same id need a loop of their own.
const JamSubfield* find_subfield(const std::vector<JamSubfield>& subfields, std::uint16_t id) {
    for (const JamSubfield& field : subfields)
        if (field.id == id) return &field;
    return nullptr;
}

} // namespace kesp
