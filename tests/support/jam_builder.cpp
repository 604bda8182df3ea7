/*
 * Turns a list of messages into the byte strings of a JAM base, and reads index records back from
 * such bytes. One pass over the messages appends to the headers, the text and the index together,
 * and each offset is taken from a string's length just before the append it describes. The header
 * file's fixed first 1024 bytes go in front at the end, once the active messages are counted.
 * Building and writing are separate steps, so a test can alter the strings in between.
 */
#include "support/jam_builder.hpp"

#include "support/support.hpp"

namespace kesp_test {

namespace {

// Low byte first, whatever the byte order of the host.
void append_u16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Returns a pointer into `message`, valid as long as its subfields are not changed, or null when
// no subfield has the id.
const std::string* first_of(const JamTestMessage& message, std::uint16_t id) {
    for (const JamTestSubfield& field : message.subfields)
        if (field.id == id) return &field.data;
    return nullptr;
}

// Strips spaces and tabs at both ends; a text of nothing else becomes empty, which the early
// return covers because there is no first character to count from.
std::string trimmed(const std::string& text) {
    const std::size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return std::string();
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

// A missing subfield gives 0xFFFFFFFF, the same value jam_test_crc returns for an empty text.
std::uint32_t crc_of(const JamTestMessage& message, std::uint16_t id) {
    const std::string* data = first_of(message, id);
    return data ? jam_test_crc(trimmed(*data)) : 0xFFFFFFFF;
}

} // namespace

// This is the reflected CRC-32 without the usual final complement, so empty input returns the
// starting value. "Bob" and "bob" give the same result.
std::uint32_t jam_test_crc(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (char c : bytes) {
        unsigned byte = static_cast<unsigned char>(c);
        if (byte >= 'A' && byte <= 'Z') byte += 'a' - 'A';
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
    }
    return crc;
}

JamTestFiles jam_test_files(const JamTestBase& base) {
    JamTestFiles files;
    std::uint32_t active = 0;
    std::string headers;
    for (std::size_t i = 0; i < base.messages.size(); ++i) {
        const JamTestMessage& m = base.messages[i];
        // The record still takes an index position, so later messages keep their numbers: with
        // base number 1 and the second of three messages lacking a header, the others are 1 and 3.
        // It adds no text and does not count as active.
        if (m.no_header) {
            append_u32(files.jdx, 0xFFFFFFFF);
            append_u32(files.jdx, 0xFFFFFFFF);
            continue;
        }
        if (!(m.attribute & JAM_TEST_DELETED)) ++active;
        // Built apart from the header because their total length is stored ahead of them.
        std::string subfields;
        for (const JamTestSubfield& field : m.subfields) {
            append_u16(subfields, field.id);
            append_u16(subfields, 0);
            append_u32(subfields, static_cast<std::uint32_t>(field.data.size()));
            subfields += field.data;
        }
        // Taken before this header is appended. The fixed part is 76 bytes, so if the first
        // message has 20 bytes of subfields, the second header starts at 1024 + 76 + 20 = 1120.
        const std::uint32_t offset = static_cast<std::uint32_t>(1024 + headers.size());
        std::string& h = headers;
        // The explicit length keeps the NUL, which is the fourth byte of the signature.
        h += std::string("JAM\0", 4);
        append_u16(h, 1);
        append_u16(h, 0);
        append_u32(h, static_cast<std::uint32_t>(subfields.size()));
        append_u32(h, m.times_read);
        append_u32(h, m.msgid_crc.value_or(crc_of(m, 4)));
        append_u32(h, m.reply_crc.value_or(crc_of(m, 5)));
        append_u32(h, m.reply_to);
        append_u32(h, m.reply_first);
        append_u32(h, m.reply_next);
        append_u32(h, m.date_written);
        append_u32(h, m.date_received);
        append_u32(h, m.date_processed);
        append_u32(h, m.message_number.value_or(base.base_msg_num + static_cast<std::uint32_t>(i)));
        append_u32(h, m.attribute);
        append_u32(h, m.attribute2);
        // The text's offset is the length of the text file so far, so this has to come before the
        // text is appended below.
        append_u32(h, static_cast<std::uint32_t>(files.jdt.size()));
        append_u32(h, static_cast<std::uint32_t>(m.text.size()));
        append_u32(h, m.password_crc);
        append_u32(h, m.cost);
        h += subfields;
        files.jdt += m.text;
        const std::string* receiver = first_of(m, 3);
        // Unlike the MSGID and REPLY CRCs, this one is taken over the name untrimmed. Without a
        // receiver it is the CRC of an empty text.
        append_u32(files.jdx, m.receiver_crc.value_or(jam_test_crc(receiver ? *receiver : std::string())));
        append_u32(files.jdx, offset);
    }
    std::string& b = files.jhr;
    b += std::string("JAM\0", 4);
    append_u32(b, base.date_created);
    append_u32(b, base.mod_counter);
    append_u32(b, base.active.value_or(active));
    append_u32(b, base.password_crc);
    append_u32(b, base.base_msg_num);
    // The fields above fill 24 bytes; zeros pad the rest. The offsets already in the index count
    // on exactly 1024.
    b.resize(1024, '\0');
    b += headers;
    return files;
}

void write_jam_files(const std::string& path, const JamTestFiles& files) {
    write_file(path + ".jhr", files.jhr);
    write_file(path + ".jdt", files.jdt);
    write_file(path + ".jdx", files.jdx);
    write_file(path + ".jlr", files.jlr);
}

void write_jam_base(const std::string& path, const JamTestBase& base) { write_jam_files(path, jam_test_files(base)); }

JamTestFiles read_jam_files(const std::string& path) {
    // The order must match the members of JamTestFiles: jhr, jdt, jdx, jlr.
    return {read_file(path + ".jhr"), read_file(path + ".jdt"), read_file(path + ".jdx"), read_file(path + ".jlr")};
}

JamTestMessage jam_netmail(const std::string& from, const std::string& orig, const std::string& to,
                           const std::string& dest, const std::string& subject, const std::string& text,
                           const std::vector<JamTestSubfield>& more) {
    JamTestMessage m;
    m.subfields = {{2, from}, {3, to}, {6, subject}, {0, orig}, {1, dest}};
    m.subfields.insert(m.subfields.end(), more.begin(), more.end());
    m.text = text;
    return m;
}

// Goes from the highest byte down: bytes 01 02 00 00 give 513. at() throws when the dword runs
// past the end.
std::uint32_t jam_test_u32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

// A trailing piece shorter than 8 bytes is ignored: 20 bytes give two records.
std::vector<JamTestIndex> jam_test_index(const std::string& jdx) {
    std::vector<JamTestIndex> records;
    for (std::size_t at = 0; at + 8 <= jdx.size(); at += 8) records.push_back({jam_test_u32(jdx, at), jam_test_u32(jdx, at + 4)});
    return records;
}

} // namespace kesp_test
