// A stored message the pass wrote, back as a JAM message: each part that is as the
// way in laid it out keeps the JAM message's bytes, each changed part is written the
// JAM way (see jam_message.hpp).
#include <cstdio>

#include "msg/jam_layout.hpp"
#include "msg/jam_message.hpp"
#include "msg/kludge.hpp"

namespace kesp {

namespace {

using namespace jam_layout;

// One line of a text: `body` without its CR, `whole` with it (the last line may have none).
struct Line {
    std::string_view body;
    std::string_view whole;
};

std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t cr = text.find('\r', at);
        std::size_t end = cr == std::string_view::npos ? text.size() : cr + 1;
        lines.push_back({text.substr(at, (cr == std::string_view::npos ? text.size() : cr) - at), text.substr(at, end - at)});
        at = end;
    }
    return lines;
}


// The kludge lines the pass reads and writes in canonical form, as the pass holds them:
// the first line of each kind that reads, as in the pass's own scan.
struct Canonical {
    bool intl = false;
    IntlAddresses intl_values;
    int fmpt = -1;
    int topt = -1;
    std::string msgid, reply, pid, flags;   // empty: none held
};

std::string serial_view(const std::string& token, std::uint32_t serial) {
    char hex[16];
    std::snprintf(hex, sizeof hex, " %08lx", static_cast<unsigned long>(serial));
    return token + hex;
}

bool starts(std::string_view body, const char* prefix) { return body.rfind(prefix, 0) == 0; }

bool canonical_kind(std::string_view body) {
    for (const char* prefix : {"\x01INTL", "\x01" "FMPT", "\x01TOPT", "\x01MSGID:", "\x01REPLY:", "\x01PID:", "\x01" "FLAGS"})
        if (starts(body, prefix)) return true;
    return false;
}

// Reads one canonical kludge line into `c`, unless its kind is held already.
void read_canonical(std::string_view line, Canonical& c) {
    const std::string body(line);
    if (starts(body, "\x01INTL")) {
        Scanned s = scan_text(body, "\x01INTL %d:%d/%d %d:%d/%d");
        if (!c.intl && s.count == 6) {
            c.intl = true;
            auto n = [&](int k) { return static_cast<std::uint16_t>(s.numbers[k]); };
            c.intl_values = {n(0), n(1), n(2), n(3), n(4), n(5)};
        }
    } else if (starts(body, "\x01" "FMPT") || starts(body, "\x01TOPT")) {
        const bool from = body[1] == 'F';
        int& point = from ? c.fmpt : c.topt;
        Scanned s = scan_text(body, from ? "\x01" "FMPT %d" : "\x01TOPT %d");
        if (point == -1 && s.count == 1) point = static_cast<std::int16_t>(s.numbers[0]);
    } else if (starts(body, "\x01MSGID:")) {
        Scanned s = scan_text(body, "\x01MSGID: %s %lx");
        bool address = s.count == 2 && (scan_text(s.texts[0], "%d:%d/%d.%d").count == 4 ||
                                        scan_text(s.texts[0], "%d:%d/%d").count == 3);
        if (c.msgid.empty() && address) c.msgid = serial_view(s.texts[0], s.numbers[1]);
    } else if (starts(body, "\x01REPLY:")) {
        Scanned s = scan_text(body, "\x01REPLY: %s %lx");
        if (c.reply.empty() && s.count == 2) c.reply = serial_view(s.texts[0], s.numbers[1]);
    } else if (starts(body, "\x01PID:")) {
        Scanned s = scan_text(body, "\x01PID: %[^\r\n]s");
        if (c.pid.empty() && s.count == 1) c.pid = s.texts[0];
    } else if (starts(body, "\x01" "FLAGS")) {
        Scanned s = scan_text(body, "\x01" "FLAGS %[^\r\n]s");
        if (c.flags.empty() && s.count == 1) c.flags = s.texts[0];
    }
}

// Takes the block of kludge lines the pass writes first off the head of `lines`: the
// leading lines of the canonical kinds and DOMAIN lines (which the pass writes before
// them), up to the first other line. The DOMAIN lines go to `others`; `lines` keeps
// the rest. Lines of those kinds further on are the text's own.
Canonical take_canonical(std::vector<Line>& lines, std::vector<Line>& others) {
    Canonical c;
    std::size_t end = 0;
    for (; end < lines.size(); ++end) {
        const std::string_view body = lines[end].body;
        if (canonical_kind(body)) read_canonical(body, c);
        else if (starts(body, "\x01" "DOMAIN:")) others.push_back(lines[end]);
        else break;
    }
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(end));
    return c;
}

// The addresses the pass holds for a stored message: zones from the INTL, else
// `zone`; net and node from the INTL, else the header; points from TOPT and FMPT.
NetAddress held_dest(const MsgHeader& h, const Canonical& c, std::uint16_t zone) {
    NetAddress a = c.intl ? NetAddress{c.intl_values.dest_zone, c.intl_values.dest_net, c.intl_values.dest_node, 0}
                          : NetAddress{zone, h.dest_net, h.dest_node, 0};
    a.point = c.topt > 0 ? static_cast<std::uint16_t>(c.topt) : 0;
    return a;
}

NetAddress held_orig(const MsgHeader& h, const Canonical& c, std::uint16_t zone) {
    NetAddress a = c.intl ? NetAddress{c.intl_values.orig_zone, c.intl_values.orig_net, c.intl_values.orig_node, 0}
                          : NetAddress{zone, h.orig_net, h.orig_node, 0};
    a.point = c.fmpt > 0 ? static_cast<std::uint16_t>(c.fmpt) : 0;
    return a;
}

// The subfields being made: the old ones (kept, changed or dropped) and new ones after them.
struct Fields {
    std::vector<JamSubfield> list;
    std::vector<bool> dropped;

    explicit Fields(const std::vector<JamSubfield>& old) : list(old), dropped(old.size(), false) {}
    // The first subfield of `id` gets `data`; one is added when there is none.
    void set(std::uint16_t id, const std::string& data) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (dropped[i] || list[i].id != id) continue;
            list[i].data = data;
            return;
        }
        add(id, data);
    }
    void add(std::uint16_t id, const std::string& data) {
        list.push_back({id, 0, data});
        dropped.push_back(false);
    }
    template <class Which> void drop_if(Which which) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (which(list[i])) dropped[i] = true;
    }
    void drop(std::uint16_t id) {
        drop_if([id](const JamSubfield& f) { return f.id == id; });
    }
    std::vector<JamSubfield> result() const {
        std::vector<JamSubfield> out;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!dropped[i]) out.push_back(list[i]);
        return out;
    }
};

// A MSGID, REPLY or PID the pass changed: its view ("2:5020/1 3b0ed300", a PID's value)
// is the subfield's data; an unchanged one keeps the old subfield as it was stored.
void write_view(Fields& fields, std::uint16_t id, const std::string& old_view, const std::string& new_view) {
    if (new_view == old_view) return;
    fields.drop_if([id](const JamSubfield& f) { return stands_for(f) == id; });
    if (new_view.empty()) fields.drop(id);
    else fields.set(id, new_view);
}

bool has_flags_kludge(const JamMessage& message) {
    for (const JamSubfield& f : message.subfields)
        if (is_flags_kludge(f)) return true;
    return false;
}

// A changed FLAGS line: the flags of attribute bits become bits, the others the FLAGS
// subfield, or the FLAGS kludge subfield when the message kept them there.
void write_flags(Fields& fields, const JamMessage* original, const std::string& value, std::uint32_t& attribute) {
    std::string rest;
    attribute &= ~flag_bits_mask();
    for (const std::string& flag : words(value)) {
        bool bit = false;
        for (const FlagBit& f : FLAG_BITS)
            if (flag == f.flag) {
                attribute |= f.jam;
                bit = true;
            }
        if (!bit) rest += (rest.empty() ? "" : " ") + flag;
    }
    const bool in_kludge =
        original && !find_subfield(original->subfields, JAM_SF_FLAGS) && has_flags_kludge(*original);
    fields.drop_if([&](const JamSubfield& f) { return f.id == JAM_SF_FLAGS || (!in_kludge && is_flags_kludge(f)); });
    if (rest.empty()) {
        fields.drop_if(is_flags_kludge);
        return;
    }
    if (!in_kludge) {
        fields.add(JAM_SF_FLAGS, rest);
        return;
    }
    bool done = false;
    for (std::size_t i = 0; i < fields.list.size(); ++i) {
        if (fields.dropped[i] || !is_flags_kludge(fields.list[i])) continue;
        if (done) fields.dropped[i] = true;
        else fields.list[i].data = "FLAGS " + rest;
        done = true;
    }
}

// Whether `line` is the subfield line `from` (which ends with a CR the text's last
// line may lack).
bool same_line(const Line& line, const SubfieldLine& from) {
    return line.body == std::string_view(from.line).substr(0, from.line.size() - 1);
}

// The JAM text from the lines the pass wrote after the canonical block, and the DOMAIN
// lines of that block: the kludge lines that came from subfields go back to them
// wherever the pass left them (a subfield whose line is gone is dropped); a new DOMAIN
// line becomes a kludge subfield; a text as the way in laid it out is the old text
// with its Via subfields, any other is stored whole, Via lines and all.
std::string text_back(const std::vector<Line>& block, const std::vector<Line>& lines, const Layout& layout,
                      const JamMessage& old, Fields& fields) {
    std::vector<Line> all = block;
    all.insert(all.end(), lines.begin(), lines.end());
    std::vector<bool> used(all.size(), false);
    for (const SubfieldLine& from : layout.head) {
        std::size_t i = 0;
        while (i < all.size() && (used[i] || !same_line(all[i], from))) ++i;
        if (i < all.size()) used[i] = true;
        else fields.dropped[from.subfield] = true;
    }
    for (const SubfieldLine& from : layout.tail_other) {
        std::size_t i = all.size();
        while (i > block.size() && (used[i - 1] || !same_line(all[i - 1], from))) --i;
        if (i > block.size()) used[i - 1] = true;
        else fields.dropped[from.subfield] = true;
    }
    for (std::size_t i = 0; i < block.size(); ++i)
        if (!used[i]) fields.add(JAM_SF_KLUDGE, std::string(all[i].body.substr(1)));
    std::string text;
    for (std::size_t i = block.size(); i < all.size(); ++i)
        if (!used[i]) text += all[i].whole;

    std::string laid_out = layout.text;
    for (const SubfieldLine& via : layout.vias) laid_out += via.line;
    if (text == laid_out) return old.text;
    fields.drop_if([](const JamSubfield& f) { return f.id == JAM_SF_TRACE || is_via_kludge(f); });
    return text;
}

} // namespace

JamMessage jam_from_fts(const FtsMessage& written, const JamMessage* original, std::uint16_t zone) {
    // Not changed at all: the message as it was, whatever its parts hold.
    if (original && fts_bytes(written) == fts_bytes(fts_from_jam(*original))) return *original;
    static const JamMessage none;
    const JamMessage& old = original ? *original : none;
    const Layout layout = make_layout(old);
    const bool fresh = original == nullptr;
    JamMessage out;
    out.header = old.header;
    Fields fields(old.subfields);

    std::string_view text(written.text);
    text = text.substr(0, text.find('\0'));
    std::vector<Line> old_kludge_lines = split_lines(layout.kludges);
    std::vector<Line> old_block;
    const Canonical before = take_canonical(old_kludge_lines, old_block);
    std::vector<Line> lines = split_lines(text);
    std::vector<Line> block;
    Canonical now = take_canonical(lines, block);
    // Where the way in's canonical lines are followed by the text's own first lines,
    // and those are of the same kinds, the block took them too: they are the text's.
    if (block.empty() && text.substr(0, layout.kludges.size()) == layout.kludges) {
        std::vector<Line> after = split_lines(text.substr(layout.kludges.size()));
        const std::vector<Line> own = split_lines(layout.text);
        const std::size_t extra = after.size() - lines.size();
        bool own_lines = extra > 0 && extra <= own.size();
        for (std::size_t i = 0; own_lines && i < extra; ++i) own_lines = after[i].whole == own[i].whole;
        if (own_lines) {
            lines = std::move(after);
            now = before;
        }
    }

    const MsgHeader& h = written.header;
    const MsgHeader& was = layout.header;
    if (fresh || field_text(h.from_user) != field_text(was.from_user)) fields.set(JAM_SF_SENDER, field_text(h.from_user));
    if (fresh || field_text(h.to_user) != field_text(was.to_user)) fields.set(JAM_SF_RECEIVER, field_text(h.to_user));
    if (fresh || field_text(h.subject) != field_text(was.subject)) fields.set(JAM_SF_SUBJECT, field_text(h.subject));

    const std::uint16_t orig_zone = layout.orig.has_zone ? layout.orig.address.zone : zone;
    const std::uint16_t dest_zone = layout.dest.has_zone ? layout.dest.address.zone : zone;
    const NetAddress orig_now = held_orig(h, now, orig_zone);
    const NetAddress dest_now = held_dest(h, now, dest_zone);
    if (fresh || orig_now != held_orig(was, before, orig_zone)) fields.set(JAM_SF_ORIG_ADDRESS, address_text(orig_now));
    if (fresh || dest_now != held_dest(was, before, dest_zone)) fields.set(JAM_SF_DEST_ADDRESS, address_text(dest_now));

    write_view(fields, JAM_SF_MSGID, before.msgid, now.msgid);
    write_view(fields, JAM_SF_REPLY, before.reply, now.reply);
    write_view(fields, JAM_SF_PID, before.pid, now.pid);

    JamFixedHeader& jh = out.header;
    std::uint32_t attribute = fresh ? JAM_ATTR_TYPE_NET : old.header.attribute;
    for (const AttributePair& pair : ATTRIBUTE_PAIRS)
        attribute = (h.attribute & pair.fts) ? attribute | pair.jam : attribute & ~pair.jam;
    if (now.flags != before.flags) write_flags(fields, original, now.flags, attribute);
    if ((old.header.attribute & JAM_ATTR_FILE_ATTACH) && !(attribute & JAM_ATTR_FILE_ATTACH))
        fields.drop_if([](const JamSubfield& f) { return is_file_subfield(f.id) && f.id != JAM_SF_FILE_REQUEST; });
    if ((old.header.attribute & JAM_ATTR_FILE_REQUEST) && !(attribute & JAM_ATTR_FILE_REQUEST))
        fields.drop(JAM_SF_FILE_REQUEST);
    jh.attribute = attribute;

    out.text = text_back(block, lines, layout, old, fields);
    if (field_text(h.date_time) != field_text(was.date_time)) jh.date_written = date_seconds(field_text(h.date_time));
    if (h.times_read != was.times_read) jh.times_read = h.times_read;
    if (h.cost != was.cost) jh.cost = h.cost;
    if (h.reply_to != was.reply_to) jh.reply_to = h.reply_to;
    if (h.next_reply != was.next_reply) jh.reply_first = h.next_reply;

    out.subfields = fields.result();
    return out;
}

} // namespace kesp
