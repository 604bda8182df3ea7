// write_msg: a message written into its open file in canonical layout.
//
// The whole file is composed in memory first. Its room on disk is reserved before the
// first byte of the old message is overwritten, so a full disk never leaves a message
// cut off half-way; the termination signals are held while the file is written and cut,
// so a shutdown never leaves the new beginning of a message on its old tail.
#include "msg/msgwrite.hpp"

#include <cstdio>

#include "driver/output.hpp"
#include "driver/via.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/system.hpp"
#include "msg/addrwords.hpp"
#include "msg/display.hpp"
#include "msg/returns.hpp"
#include "time/ctime.hpp"

namespace kesp {

namespace {

int as_signed(std::uint16_t value) { return static_cast<std::int16_t>(value); }

void append_serial(std::string& out, const char* keyword, const std::string& token,
                   std::uint32_t serial) {
    char hex[16];
    std::snprintf(hex, sizeof hex, " %08lx\r", static_cast<unsigned long>(serial));
    out += keyword;
    out += token;
    out += hex;
}

void append_kludges(std::string& out) {
    const Message& m = message;
    out += m.domain_line;
    char line[128];
    if (m.intl.dest_zone != 0) {
        std::snprintf(line, sizeof line, "\x01INTL %d:%d/%d %d:%d/%d\r", as_signed(m.intl.dest_zone),
                      as_signed(m.intl.dest_net), as_signed(m.intl.dest_node),
                      as_signed(m.intl.orig_zone), as_signed(m.intl.orig_net),
                      as_signed(m.intl.orig_node));
        out += line;
    }
    if (m.topt != -1 && m.topt != 0) {
        std::snprintf(line, sizeof line, "\x01TOPT %d\r", m.topt);
        out += line;
    }
    if (m.fmpt != -1 && m.fmpt != 0) {
        std::snprintf(line, sizeof line, "\x01" "FMPT %d\r", m.fmpt);
        out += line;
    }
    if (!m.msgid_address.empty()) append_serial(out, "\x01MSGID: ", m.msgid_address, m.msgid_serial);
    if (!m.reply_address.empty()) append_serial(out, "\x01REPLY: ", m.reply_address, m.reply_serial);
    if (!m.pid.empty()) out += "\x01PID: " + m.pid + "\r";
    if (!m.flags_value.empty()) out += "\x01" "FLAGS " + m.flags_value + "\r";
}

// The lines of a paragraph are joined by a blank and a soft CR; an empty line, a line
// that ends in a CR of its own, or the end of the text closes it with a hard CR.
void append_warning(std::string& out, const WarningText& warning) {
    for (std::size_t i = 0; i < warning.size(); ++i) {
        if (warning[i].empty()) {
            out += '\r';
            continue;
        }
        std::string line = substitute_vars(warning[i]);
        out += line;
        if (!line.empty() && line.back() == '\r') continue;
        bool next_has_text = i + 1 < warning.size() && !warning[i + 1].empty();
        out += next_has_text ? " \x8D" : "\r";
    }
}

// ", Jun  1 1991 at 12:00" with the zone the way the clock is kept.
std::string date_line() {
    Seconds now = clock_seconds();
    char line[128];
    if (!env_value("TZ") && !env_value("KESPTZ"))
        format_time(line, sizeof line, ", %b %e %Y at %H:%M\r", utc_fields(now));
    else if (settings.localtz)
        format_time(line, sizeof line, ", %b %e %Y at %H:%M %z\r", local_fields(now));
    else
        format_time(line, sizeof line, ", %b %e %Y at %H:%M UTC\r", utc_fields(now));
    return line;
}

// Puts `bytes` in place of the file's contents. False, with the file as it was, when
// the room cannot be reserved.
bool replace_contents(HostFile& file, const std::string& bytes) {
    const std::string name = base_name(message.path);
    hold_signals();
    std::int64_t old_size = file_size(file);
    if (!file_reserve(file, static_cast<std::int64_t>(bytes.size()))) {
        // A failed reservation must not leave the file longer than it was.
        if (old_size >= 0 && file_size(file) > old_size && file_seek(file, old_size))
            file_truncate_here(file);
        file_close(file);
        release_signals();
        log_line('!', "write_msg: no room on disk, left unchanged: %s", name.c_str());
        return false;
    }
    bool written = file_seek(file, 0) && file_write(file, bytes.data(), bytes.size()) &&
                   file_truncate_here(file);
    file_close(file);
    release_signals();
    if (!written) log_line('!', "write_msg: write error: %s", name.c_str());
    return written;
}

} // namespace

bool write_msg(const WarningText* warning, const char* diag) {
    Message& m = message;
    if (settings.domain_map) domain_gate();
    if (diag) msg_texts.diag = diag;
    static std::string out;   // kept between messages, so its room is reused
    out.clear();

    update_address_words();
    std::uint8_t header[MSG_HEADER_SIZE];
    header_to_bytes(m.header, header);
    out.append(reinterpret_cast<const char*>(header), MSG_HEADER_SIZE);
    append_kludges(out);
    if (warning) append_warning(out, *warning);
    for (const TextPiece& piece : m.pieces)
        out.append(reinterpret_cast<const char*>(m.text + piece.position), piece.length);
    out += m.tail_line_1;
    out += m.tail_line_2;
    if (m.via_entry < via_list.size()) out += via_list[m.via_entry];
    else if (!via_list.empty()) out += via_list.front();
    out += date_line();
    out += '\0';

    if (!m.handle.is_open()) return false;
    return replace_contents(m.handle, out);
}

} // namespace kesp
