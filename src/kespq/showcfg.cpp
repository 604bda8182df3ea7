// kespq --config: what kesp makes of its configuration.
//
// The report has six parts: where kesp.cfg, fd.sys and CONFIG.RA were found; every
// setting with its value and where it came from (a line of kesp.cfg, fd.sys, or the
// default); each folder with the Linux path it maps to and whether it exists and is
// writable; each list statement with the file it resolves to; each warning text with
// its lines; and warnings about what looks like a mistake. The configuration is read
// as kesp reads it (the same scanner, parser and checks), but a fault that would end
// kesp's run is reported and the rest still shown.
//
// Exit code: 0 nothing looks wrong, 1 warnings, 2 a fault that ends kesp's run.
#include "kespq/showcfg.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/cfglines.hpp"
#include "config/fdcfg.hpp"
#include "config/kespcfg.hpp"
#include "config/kespcfg_lex.hpp"
#include "config/load_config.hpp"
#include "config/settings.hpp"
#include "driver/options.hpp"
#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "host/folders.hpp"
#include "host/paths.hpp"
#include "host/places.hpp"
#include "kespq/kespq.hpp"
#include "msg/display.hpp"
#include "msg/jam_base.hpp"
#include "nodelist/editions.hpp"

namespace kesp {
namespace {

// The findings of the run, in the order they are made. The print and check functions add to it,
// and kespq_config prints the texts under "Warnings" and takes the exit code from it.
struct Report {
    std::vector<std::string> warnings;
    bool fatal = false;   // kesp would end its run
    void warn(const std::string& text) { warnings.push_back(text); }
    // Records a fault that would end kesp's run but does not end this one, so the parts after it
    // are still printed. The text joins the same list as the plain warnings. Nothing sets fatal
    // back to false, so one stop decides the exit code.
    void stop(const std::string& text) {
        warnings.push_back("kesp stops: " + text);
        fatal = true;
    }
};

std::string line_text(std::uint16_t line) { return "line " + std::to_string(line); }

std::string lines_text(const std::vector<std::uint16_t>& lines) {
    std::string text = lines.size() == 1 ? "line " : "lines ";
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? ", " : "") + std::to_string(lines[i]);
    return text;
}

// "  name  value  source" in columns of 20 and 30 characters (longer texts push on).
void print_row(const std::string& name, const std::string& value, const std::string& source) {
    std::string row = "  " + name;
    // The value starts in column 23 (two blanks, 20 for the name, one between) and the source in
    // column 54 (23 + 30 + 1). The max keeps resize from cutting a name or value that is longer
    // than its column. An empty source leaves padding at the end, which the loop below takes off.
    row.resize(std::max<std::size_t>(row.size(), 22), ' ');
    row += " " + value;
    row.resize(std::max<std::size_t>(row.size(), 53), ' ');
    row += " " + source;
    while (row.back() == ' ') row.pop_back();
    std::printf("%s\n", row.c_str());
}

// The absolute Linux path shown beside a DOS path, when they differ.
std::string on_linux(const std::string& dos_path) {
    const std::string host = absolute_host_path(dos_path);
    return host == dos_path ? std::string() : " (" + host + ")";
}

// The configuration file as located (`located`, before kesp upper-cases it): a DOS
// path with its drive beside its Linux path, any other by its absolute Linux path alone.
std::string config_file_text(const std::string& located) {
    const bool drive = located.size() >= 2 && located[1] == ':';
    return drive ? settings.config_path + on_linux(located) : absolute_host_path(located);
}

// The first ANY ends the text, and the fields behind it are not looked at: zone 2, net 280, node
// ANY gives "2:280/all". A point of 0 is left out, so 2:280/5 with point 0 stays "2:280/5", while
// point ANY gives "2:280/5.all".
std::string pattern_text(const AddrPattern& p) {
    std::string text = std::to_string(p.zone) + ":";
    if (p.net == ANY) return text + "all";
    text += std::to_string(p.net) + "/";
    if (p.node == ANY) return text + "all";
    text += std::to_string(p.node);
    if (p.point == ANY) return text + ".all";
    return p.point ? text + "." + std::to_string(p.point) : text;
}

// "line N" of the statement that appended entry `index`, else what else gave it.
std::string entry_source(SourceList list, std::size_t index, const char* otherwise) {
    // The index must be the entry's position in the settings list itself, since that is what the
    // recorded line is looked up by. Callers pass "fd.sys" as the other source for addresses,
    // users and matches, and "?" for the remaining lists.
    const std::optional<std::uint16_t> line = entry_line(list, index);
    return line ? line_text(*line) : otherwise;
}

// A single field: the lines that set it, else `otherwise`.
std::string field_source(SourceField field, const char* otherwise) {
    // A field can have several lines to its name, and all of them are shown.
    const std::vector<std::uint16_t> lines = field_lines(field);
    return lines.empty() ? otherwise : lines_text(lines);
}

void print_locations(const std::string& located) {
    std::printf("Configuration\n");
    const char* how = !config_location.text        ? "found in the current folder or on PATH"
                      : config_location.names_file ? "named by -c"
                                                   : "found by KESP";
    print_row("kesp.cfg", config_file_text(located), how);
    if (settings.fd_sys_path)
        print_row("fd.sys", *settings.fd_sys_path + on_linux(*settings.fd_sys_path),
                  env_value("FD") ? "found by FD" : "found in the current folder or on PATH");
    else
        print_row("fd.sys", "none", env_value("FD") ? "not in the folder FD names" : "FD not set, none here or on PATH");
    if (settings.ra_path)
        print_row("RemoteAccess", *settings.ra_path + "\\CONFIG.RA", "users file " + settings.users_bbs_path.value_or("?"));
    else
        print_row("RemoteAccess", "none", "RA and -r not given, or CONFIG.RA unreadable: no user check");
}

void print_address_lists() {
    for (std::size_t i = 0; i < settings.akas.size(); ++i)
        print_row(i == 0 ? "node (main address)" : "node", plain_address(settings.akas[i]),
                  entry_source(SOURCE_AKAS, i, "fd.sys"));
    struct Patterns {
        const char* name;
        const AddrPatternList* list;
        SourceList source;
    };
    // The table holds pointers to the settings lists, so one loop prints them all without copying
    // any. A new pattern list needs a row here with its own SourceList value, or its entries will
    // be missing from the report.
    const Patterns patterns[] = {
        {"no_gate_ok", &settings.no_gate_ok, SOURCE_NO_GATE_OK},
        {"no_gate_to", &settings.no_gate_to, SOURCE_NO_GATE_TO},
        {"no_gate_warn", &settings.no_gate_warn, SOURCE_NO_GATE_WARN},
        {"allow", &settings.allow, SOURCE_ALLOW},
        {"files_to_ok", &settings.files_to_ok, SOURCE_FILES_TO_OK},
        {"files_from_ok", &settings.files_from_ok, SOURCE_FILES_FROM_OK},
        {"files_global_to_ok", &settings.files_global_to_ok, SOURCE_FILES_GLOBAL_TO_OK},
        {"files_global_from_ok", &settings.files_global_from_ok, SOURCE_FILES_GLOBAL_FROM_OK},
    };
    for (const Patterns& p : patterns)
        for (std::size_t i = 0; i < p.list->size(); ++i)
            print_row(p.name, pattern_text((*p.list)[i]), entry_source(p.source, i, "?"));
    for (std::size_t i = 0; i < settings.pointnets.size(); ++i)
        print_row("pointnet", std::to_string(settings.pointnets[i].zone) + ":" + std::to_string(settings.pointnets[i].net),
                  entry_source(SOURCE_POINTNETS, i, "?"));
}

void print_settings() {
    std::printf("Settings%*s%-30s %s\n", 15, "", "value", "from");
    print_address_lists();
    print_row("name", settings.sysop_name.value_or("(none)"),
              field_source(SOURCE_SYSOP_NAME, settings.sysop_name ? "fd.sys (its first user name)" : "not set"));
    for (std::size_t i = 0; i < settings.users.size(); ++i)
        print_row("user", settings.users[i], entry_source(SOURCE_USERS, i, "fd.sys"));
    for (std::size_t i = 0; i < settings.zone_match.size(); ++i) {
        const ZoneMatch& m = settings.zone_match[i];
        std::string value = std::to_string(m.zone) + (m.net ? ":" + std::to_string(m.net) : "") + " -> aka " +
                            std::to_string(m.aka_index);
        if (m.aka_index < settings.akas.size()) value += " (" + plain_address(settings.akas[m.aka_index]) + ")";
        print_row("match", value, entry_source(SOURCE_ZONE_MATCH, i, "fd.sys"));
    }
    print_row("logfile", settings.log_file.value_or("(none: nothing is logged)"), field_source(SOURCE_LOG_FILE, "not set"));
    print_row("netpath", settings.netmail_path.value_or(settings.jam_path ? "(none: the area is jampath's)" : "(none)"),
              field_source(SOURCE_NETMAIL_PATH, settings.netmail_path ? "fd.sys" : "not set"));
    // Only a node whose area is a JAM base has the row: the report of a folder node stays as it was.
    if (settings.jam_path) print_row("jampath", *settings.jam_path, field_source(SOURCE_JAM_PATH, "not set"));
    print_row("idxpath", settings.index_path.value_or("(none)"), field_source(SOURCE_INDEX_PATH, "not set"));
    print_row("badpath", settings.bad_mail_path.value_or("(none: no copies of problem messages)"),
              field_source(SOURCE_BAD_MAIL_PATH, "not set"));
    for (std::size_t i = 0; i < settings.nodelists.size(); ++i) {
        const NodelistSpec& spec = settings.nodelists[i];
        print_row(spec.kind == LIST_POINTLIST ? "pointlist" : "nodelist", spec.name + (spec.domain ? " " + *spec.domain : ""),
                  entry_source(SOURCE_NODELISTS, i, "?"));
    }
    struct Switch {
        const char* name;
        bool on;
        SourceField field;
    };
    const Switch switches[] = {
        {"no_chk_ozone", !settings.check_other_zone, SOURCE_CHECK_OTHER_ZONE},
        {"forceintl", settings.forceintl, SOURCE_FORCEINTL},
        {"debug", settings.debug, SOURCE_DEBUG},
        {"crd", settings.crd, SOURCE_CRD},
        {"domain_map", settings.domain_map, SOURCE_DOMAIN_MAP},
        {"localtz", settings.localtz, SOURCE_LOCALTZ},
    };
    for (const Switch& s : switches) print_row(s.name, s.on ? "on" : "off", field_source(s.field, "default"));
    print_row("kill", settings.kill ? "on" : "off", field_source(SOURCE_KILL, "default"));
    print_row("noarclog", settings.noarclog ? "on" : "off", field_source(SOURCE_NOARCLOG, "default"));
    print_row("nodelist_max_age",
              settings.nodelist_max_age ? std::to_string(*settings.nodelist_max_age) + " days" : "(none)",
              field_source(SOURCE_NODELIST_MAX_AGE, "not set"));
    print_row("nodelist_keep",
              settings.nodelist_keep ? std::to_string(*settings.nodelist_keep) + " of each kind" : "(none)",
              field_source(SOURCE_NODELIST_KEEP, "not set"));
}

void check_folder(const char* name, const std::optional<std::string>& path, bool required, Report& report) {
    if (!path) {
        print_row(name, "(none)", required ? "" : "not set");
        return;
    }
    const FolderState state = folder_state(*path);
    const std::string absolute = absolute_host_path(*path);
    const std::string shown = absolute == *path ? *path : *path + " = " + absolute;
    const char* verdict = !state.exists      ? "MISSING"
                          : !state.is_folder ? "NOT A FOLDER"
                          : state.writable   ? "exists, writable"
                                             : "exists, NOT WRITABLE";
    std::printf("  %-20s %s  %s\n", name, shown.c_str(), verdict);
    // Without its netmail folder or its index folder kesp ends the run before any
    // message; without a bad-mail folder or the log's it goes on.
    const std::string where = std::string(name) + " folder " + *path + " (" + absolute + ")";
    if (!state.exists)
        required ? report.stop(where + " does not exist") : report.warn(where + " does not exist");
    else if (!state.is_folder)
        required ? report.stop(where + " is not a folder") : report.warn(where + " is not a folder");
    else if (!state.writable)
        report.warn(where + " is not writable");
}

// The JAM netmail area: its four files, what each is and whether kesp may write it,
// and what the base holds. kesp refuses files that are links or have more than one
// name, and a base with some of its files missing.
void print_jam_area(Report& report) {
    const std::string& base = *settings.jam_path;
    std::printf("Netmail area: the JAM base %s\n", base.c_str());
    unsigned present = 0;
    for (const char* extension : {"jhr", "jdt", "jdx", "jlr"}) {
        const FileState state = file_state(base + "." + extension);
        const bool needed = std::strcmp(extension, "jlr") != 0;
        std::string verdict;
        if (!state.exists) {
            verdict = needed ? "MISSING" : "missing (kesp does not need it)";
        } else if (state.is_link) {
            verdict = "A LINK: kesp refuses it";
            report.stop("JAM file " + state.host_path + " is a symbolic link");
        } else if (!state.is_plain) {
            verdict = "NOT A PLAIN FILE: kesp refuses it";
            report.stop("JAM file " + state.host_path + " is not a plain file");
        } else if (state.links > 1) {
            verdict = std::to_string(state.links) + " NAMES: kesp refuses it";
            report.stop("JAM file " + state.host_path + " has " + std::to_string(state.links) + " names");
        } else {
            verdict = std::to_string(state.size) + " bytes, " + (state.writable ? "writable" : "NOT WRITABLE");
            if (!state.writable) report.stop("JAM file " + state.host_path + " is not writable");
        }
        if (state.exists && needed) ++present;
        std::printf("  %-20s %s  %s\n", extension, state.host_path.c_str(), verdict.c_str());
    }
    if (present == 0) {
        report.warn("JAM netmail base " + host_path(base) + " does not exist yet: no mail until the tosser makes it");
        return;
    }
    if (present < 3) {
        report.stop("JAM netmail base " + host_path(base) + " lacks some of its files");
        return;
    }
    JamBase jam;
    std::string error;
    if (!jam_open(jam, base, false, error)) {
        std::printf("  %-20s %s\n", "base", error.c_str());
        report.stop("JAM netmail base: " + error);
        return;
    }
    std::uint32_t position = 0;
    const bool known = jam_read_position(base, position, error);
    const std::uint32_t count = jam_index_count(jam);
    std::printf("  %-20s %u index records (numbers %u to %u), %u active, mod counter %u\n", "base", count,
                jam.header.base_msg_num, jam.header.base_msg_num + (count ? count - 1 : 0), jam.header.active_msgs,
                jam.header.mod_counter);
    std::printf("  %-20s %s\n", "kesp's position",
                known ? (position == 0 ? std::string("none yet: every message is new") : "after message " + std::to_string(position)).c_str()
                      : error.c_str());
    if (!known) report.stop(error);
    jam_close(jam);
}

void print_folders(Report& report) {
    if (settings.jam_path) print_jam_area(report);
    std::printf("Folders\n");
    if (!settings.jam_path) check_folder("netmail", settings.netmail_path, true, report);
    check_folder("index", settings.index_path, true, report);
    check_folder("bad mail", settings.bad_mail_path, false, report);
    if (settings.log_file) {
        const std::string name = base_name(*settings.log_file);
        std::string folder = settings.log_file->substr(0, settings.log_file->size() - name.size());
        if (folder.empty()) folder = ".";
        check_folder("log file's folder", folder, false, report);
    }
}

// The list files, located as kesp locates them before it compiles.
void print_lists(Report& report) {
    std::printf("Lists\n");
    for (std::size_t i = 0; i < settings.nodelists.size(); ++i) {
        NodelistSpec& spec = settings.nodelists[i];
        const std::string source = entry_source(SOURCE_NODELISTS, i, "?");
        const std::string what = (spec.kind == LIST_POINTLIST ? "pointlist " : "nodelist ") + spec.name;
        // A name without extension stands for its numbered editions, NAME.*.
        const std::string pattern = list_pattern(spec);
        std::string resolved;
        // kesp ends its run, before any message, on a list it cannot find.
        if (find_files(pattern, FOLLOW_LINKS).empty()) {
            resolved = "nothing: no file matches " + pattern + on_linux(pattern);
            report.stop(what + " (" + source + ") resolves to nothing: no file matches " + pattern +
                        on_linux(pattern));
        } else {
            resolve_list_file(spec);
            if (!file_exists(spec.list_file())) {
                resolved = spec.list_file() + ", which does not exist";
                report.stop(what + " (" + source + ") resolves to " + spec.list_file() +
                            ", which does not exist (no edition with a three-digit number)");
            } else {
                resolved = spec.list_file() + on_linux(spec.list_file());
            }
        }
        std::printf("  %-8s %-32s -> %s\n", source.c_str(), what.c_str(), resolved.c_str());
    }
}

// One keyword and the form its line must have. statement_in_text compares the first word as a
// whole and without regard to case, so "nodelist" does not match a line that starts with
// nodelist_max_age.
struct TextKeyword {
    const char* word;
    int rule;   // what must follow the word for a text line to read as the statement
};
// The rules look at the words before any comment. NOTHING wants the keyword alone, ONE_WORD
// exactly one word after it, and AN_ADDRESS a second word that starts with a digit and holds a
// colon, with more words allowed. ANY_REST accepts the keyword whatever follows.
constexpr int ANY_REST = 0, NOTHING = 1, AN_ADDRESS = 2, ONE_WORD = 3;

// Statement keywords that a line of a warning text may hold when an end_w is missing.
// The English words among them count only in the form a statement takes, so that
// "Node 2 is down." in a text is not taken for one.
const TextKeyword TEXT_KEYWORDS[] = {
    {"bad_origin", ANY_REST},    {"bad_destination", ANY_REST}, {"bad_gating", ANY_REST},
    {"routed_file", ANY_REST},   {"routed_req", ANY_REST},      {"routed_crash", ANY_REST},
    {"point_host", ANY_REST},    {"no_user", ANY_REST},         {"down", NOTHING},
    {"netpath", ANY_REST},       {"idxpath", ANY_REST},         {"badpath", ANY_REST},
    {"jampath", ANY_REST},
    {"no_gate_ok", ANY_REST},    {"no_gate_to", ANY_REST},      {"no_gate_warn", ANY_REST},
    {"files_to_ok", ANY_REST},   {"files_from_ok", ANY_REST},   {"files_global_to_ok", ANY_REST},
    {"files_global_from_ok", ANY_REST}, {"no_chk_ozone", ANY_REST}, {"pointnet", ANY_REST},
    {"logfile", ANY_REST},       {"nodelist", ANY_REST},        {"nodelist_max_age", ANY_REST},        {"pointlist", ANY_REST},
    {"forceintl", ANY_REST},     {"noarclog", ANY_REST},        {"domain_map", ANY_REST},
    {"localtz", ANY_REST},       {"crd", ANY_REST},             {"kill", NOTHING},
    {"debug", NOTHING},          {"node", AN_ADDRESS},          {"allow", AN_ADDRESS},
    {"match", AN_ADDRESS},       {"name", ONE_WORD},            {"user", ONE_WORD},
};

bool blank(char c) { return c == ' ' || c == '\t'; }

// The words of a line up to a comment.
std::vector<std::string> words_of(const std::string& line) {
    // A semicolon ends the line wherever it stands, even inside a word: "down;x" gives the one
    // word "down". No word in the result is empty, since one starts at a character that is neither
    // blank nor a semicolon. statement_in_text relies on this when it reads the first character of
    // a word.
    std::vector<std::string> words;
    std::size_t at = 0;
    for (;;) {
        while (at < line.size() && blank(line[at])) ++at;
        if (at >= line.size() || line[at] == ';') return words;
        std::size_t end = at;
        while (end < line.size() && !blank(line[end]) && line[end] != ';') ++end;
        words.push_back(line.substr(at, end - at));
        at = end;
    }
}

// The keyword a line of a warning text holds, when it reads as a statement.
const char* statement_in_text(const std::string& line) {
    if (line.empty() || blank(line[0])) return nullptr;   // statements begin at the margin
    const std::vector<std::string> words = words_of(line);
    // A line that is only a comment gets past the margin test but has no words.
    if (words.empty()) return nullptr;
    const std::string first = upper_case(words[0]);
    for (const TextKeyword& k : TEXT_KEYWORDS) {
        if (first != upper_case(k.word)) continue;
        // The first keyword that matches decides, as each case returns. A line that fails the rule
        // of its keyword is plain text.
        switch (k.rule) {
        case NOTHING: return words.size() == 1 ? k.word : nullptr;
        case ONE_WORD: return words.size() == 2 ? k.word : nullptr;
        case AN_ADDRESS:
            // "allow 2:280/5" passes. "Allow 2 days" does not: its second word starts with a digit
            // but has no colon.
            return words.size() >= 2 && words[1][0] >= '0' && words[1][0] <= '9' &&
                           words[1].find(':') != std::string::npos
                       ? k.word
                       : nullptr;
        default: return k.word;
        }
    }
    return nullptr;
}

// A null result also serves as the test for "not a warning text" in print_warning_texts and
// check_statements. The closing loop of print_warning_texts hands the name straight to print_row,
// so each kind from BAD_ORIGIN to DOWN that it prints needs a case here.
const char* warning_name(int keyword) {
    switch (keyword) {
    case BAD_ORIGIN: return "bad_origin";
    case BAD_DESTINATION: return "bad_destination";
    case BAD_GATING: return "bad_gating";
    case ROUTED_FILE: return "routed_file";
    case ROUTED_REQ: return "routed_req";
    case ROUTED_CRASH: return "routed_crash";
    case POINT_HOST: return "point_host";
    case NO_USER: return "no_user";
    case DOWN: return "down";
    default: return nullptr;
    }
}

// Token texts may still carry their line end, which would break the rows and warnings they are put
// into.
std::string without_newline(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Each warning text with its lines, and the lines in them that look like statements.
void print_warning_texts(Report& report) {
    std::printf("Warning texts\n");
    // The kinds met in the configuration. Those left over get a "not set" row at the end.
    std::vector<int> shown;
    for (const StatementRecord& record : config_statements) {
        const TokenRecord& keyword = config_tokens[record.first_token];
        const char* name = warning_name(keyword.kind);
        if (!name) continue;
        shown.push_back(keyword.kind);
        unsigned text_lines = 0;
        bool closed = false;
        // Starts at the keyword's own line, so a statement with no tokens after it still gives a
        // range.
        std::uint16_t last = keyword.line;
        for (std::size_t t = record.first_token + 1; t < record.end_token && t < config_tokens.size(); ++t) {
            const TokenRecord& token = config_tokens[t];
            last = token.line;
            if (token.kind == TEXT_END) closed = true;
            if (token.kind != TEXT_LINE) continue;
            ++text_lines;
            const std::string text = without_newline(token.text);
            // A text line gets at most one of the two warnings. An indented line is no statement
            // to statement_in_text, so an indented end_w gets to the second test, which wants it
            // to be the only word on the line.
            if (const char* word = statement_in_text(text))
                report.warn(std::string(name) + " text (" + line_text(keyword.line) + "): " + line_text(token.line) +
                            " holds the statement '" + word + "', which is read as text: is an end_w missing "
                            "before it?");
            else if (words_of(text).size() == 1 && upper_case(words_of(text)[0]).rfind("END_W", 0) == 0 &&
                     blank(text[0]))
                report.warn(std::string(name) + " text (" + line_text(keyword.line) + "): " + line_text(token.line) +
                            " is an indented end_w, which does not close the text");
        }
        std::string lines = "lines " + std::to_string(keyword.line) + "-" + std::to_string(last);
        std::string about = std::to_string(text_lines) + (text_lines == 1 ? " line of text" : " lines of text");
        if (!closed) {
            about += ", no end_w";
            report.warn(std::string(name) + " text (" + line_text(keyword.line) + ") has no end_w: it runs to the "
                                                                                    "end of the file");
        }
        if (keyword.kind == POINT_HOST) about += ", read and discarded";
        print_row(name, lines, about);
    }
    // point_host gets no row when it is absent, since its text is discarded even when given. The
    // loop counts through the token kinds, so those of the warning texts must stay consecutive.
    for (int kind = BAD_ORIGIN; kind <= DOWN; ++kind)
        if (kind != POINT_HOST && std::find(shown.begin(), shown.end(), kind) == shown.end())
            print_row(warning_name(kind), "not set", "");
}

// Statements that changed nothing, and tokens that begin no statement. A statement
// that ended the parse has its own message already.
void check_statements(Report& report) {
    std::uint16_t last_bad_line = 0;
    for (const StatementRecord& record : config_statements) {
        if (config_failed && &record == &config_statements.back()) break;
        const TokenRecord& first = config_tokens[record.first_token];
        const bool starts_statement = first.kind >= NODE && first.kind <= DOWN;
        const std::string text = without_newline(first.text);
        if (!starts_statement) {
            if (first.line != last_bad_line)
                report.warn(line_text(first.line) + ": '" + text + "' begins no statement, so kesp skips it "
                                                                    "(a misspelt keyword?)");
            last_bad_line = first.line;
            continue;
        }
        const bool added = record.after != record.before;
        if (added || record.changed != 0 || warning_name(first.kind)) continue;
        std::string whole;   // the statement as written
        for (std::size_t t = record.first_token; t < record.end_token && t < config_tokens.size(); ++t)
            whole += (whole.empty() ? "" : " ") + without_newline(config_tokens[t].text);
        switch (first.kind) {
        case NAME:
        case LOGFILE:
        case NODELIST_MAX_AGE:
        case NODELIST_KEEP:
        case NETPATH:
        case IDXPATH:
        case BADPATH:
        case JAMPATH:
            report.warn(line_text(first.line) + ": '" + whole + "' changes nothing: " +
                        (first.kind == NETPATH || (first.kind == NAME && settings.frontdoor_config)
                             ? "fd.sys gives it"
                             : "it was set before"));
            break;
        case KILL: case NOARCLOG: case FORCEINTL: case DEBUG: case CRD: case DOMAIN_MAP: case LOCALTZ:
        case NO_CHK_OZONE:
            break;   // given twice: harmless
        default:
            report.warn(line_text(first.line) + ": '" + whole + "' changes nothing (no address follows it?)");
        }
    }
}

// The checks that end kesp's run after its configuration is read, as findings.
void final_checks(Report& report) {
    if (settings.akas.empty()) report.stop("I don't have your address ! (no node statement, no fd.sys address)");
    if ((!settings.netmail_path && !settings.jam_path) || !settings.index_path)
        report.stop("Insufficient directory info ! (netpath or jampath, or idxpath missing)");
    if (settings.nodelists.empty()) report.stop("No nodelist defined !");
    if (!report.fatal) {
        check_config();   // the folder names as kesp uses them
    } else {
        for (std::optional<std::string>* path : {&settings.netmail_path, &settings.index_path, &settings.bad_mail_path})
            if (*path) *path = upper_case(strip_backslash(**path));
        if (settings.jam_path) settings.jam_path = upper_case(*settings.jam_path);
    }
}

} // namespace

int kespq_config() {
    Report report;
    config_lines_on = true;
    const std::optional<std::string> file = locate_config();
    if (!file) {
        std::printf("kesp.cfg: none found (-c, KESP, the current folder and PATH tried)\n");
        return KESPQ_USAGE;
    }
    settings.config_path = upper_case(*file);
    if (settings.ra_path) settings.ra_path = upper_case(strip_backslash(*settings.ra_path));
    fdcfg();
    HostFile cfg;
    if (!file_open(cfg, settings.config_path, OPEN_READ, SHARE_DENY_NONE)) {
        std::printf("kesp.cfg: %s can't be opened%s\n", settings.config_path.c_str(), on_linux(*file).c_str());
        return KESPQ_USAGE;
    }
    scanner_start(cfg);
    yyparse();
    file_close(cfg);
    if (config_failed) {
        const std::uint16_t line = config_tokens.empty() ? 1 : config_tokens.back().line;
        report.stop("its configuration has an error at " + line_text(line) +
                    " (shown on standard error); what follows that line is not read");
    }
    final_checks(report);
    note_unmapped_drives();
    read_ra_config();

    print_locations(*file);
    print_settings();
    print_folders(report);
    print_lists(report);
    print_warning_texts(report);
    check_statements(report);
    std::printf("Warnings\n");
    if (report.warnings.empty()) std::printf("  none\n");
    for (const std::string& warning : report.warnings) std::printf("  %s\n", warning.c_str());
    return report.fatal ? KESPQ_USAGE : report.warnings.empty() ? KESPQ_OK : KESPQ_NOT_ALL;
}

} // namespace kesp
