// The kesp.cfg statement parser: takes tokens from yylex and fills settings.
//
// A file is a sequence of statements, each started by a keyword token:
//   address lists   NODE and the eight pattern lists, one or more address tokens
//   pointnet        POINTNET, one or more ZONE_NET
//   paths           NETPATH, IDXPATH, BADPATH, JAMPATH, one WORD
//   whole lines     NAME ... LOCALTZ, one token holding the line; values are the
//                   blank-separated words after the first (nodelist_max_age: a number
//                   of days in digits, 1 to 65535; nodelist_keep: a number of files
//                   in digits, 1 to 65535)
//   switch          NO_CHK_OZONE
//   warning texts   BAD_ORIGIN ... DOWN, TEXT_LINE..., TEXT_END
// A token that cannot continue the statement at hand is a statement error: it is
// reported (at most once per line) and taken as the start of the next statement; a
// token that cannot start one either is dropped.
#include "config/kespcfg.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "config/cfglines.hpp"
#include "config/kespcfg_lex.hpp"
#include "config/settings.hpp"
#include "host/paths.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

namespace kesp {

namespace {

// The longest word value taken from a whole-line statement.
constexpr std::size_t WORD_MAX = 255;

bool zone_match_notice_shown = false;

// A fault that ends the run: shown in the error box, then yyparse gives up.
void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(BOX_TEXT_MAX, format, args);
    va_end(args);
    show_error("%s", text.c_str());
    config_failed = true;
}

void notice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void notice(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(BOX_TEXT_MAX, format, args);
    va_end(args);
    show_message("%s", 1, text.c_str());
}

// The configuration file as messages name it.
const char* cfg() {
    static std::string name;
    name = config_file_name();
    return name.c_str();
}
unsigned line_of_token() { return token_line; }

void bad_statement() {
    config_error(token_line, "%s (line %u): bad configuration statement", cfg(), line_of_token());
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the values of a whole-line token the way scanf reads "%*s ...": the first
// word (the keyword with anything attached) is skipped.
struct LineReader {
    const std::string& text;
    std::size_t pos = 0;

    explicit LineReader(const std::string& line) : text(line) {
        skip_blanks();
        while (pos < text.size() && !is_space(text[pos])) ++pos;
    }
    void skip_blanks() {
        while (pos < text.size() && is_space(text[pos])) ++pos;
    }
    // The next blank-separated word, at most WORD_MAX characters of it.
    bool word(std::string& out) {
        skip_blanks();
        std::size_t start = pos;
        while (pos < text.size() && !is_space(text[pos])) ++pos;
        if (pos == start) return false;
        out = text.substr(start, std::min(pos - start, WORD_MAX));
        return true;
    }
    // An unsigned number as "%hu" reads it: blanks, an optional sign, digits; the value
    // is kept to 16 bits.
    bool number(std::uint16_t& out) {
        skip_blanks();
        std::size_t at = pos;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
        std::uint64_t value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            unsigned digit = static_cast<unsigned>(text[at] - '0');
            value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
        }
        if (negative) value = ~value + 1;
        out = static_cast<std::uint16_t>(value);
        pos = at;
        return true;
    }
    bool literal(char c) {
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
};

std::string underscores_to_spaces(std::string word) {
    for (char& c : word)
        if (c == '_') c = ' ';
    return word;
}

bool is_address(int token) { return token >= ADDRESS_4D && token <= ADDRESS_ZONE_ALL; }

// The numbers of an address token, in order (digits separated by ':', '/' and '.').
AddrPattern address_value(int token, const std::string& text) {
    std::uint16_t part[4] = {0, 0, 0, 0};
    std::size_t n = 0;
    std::uint64_t value = 0;
    bool digits = false;
    for (char c : text + ":") {
        if (c >= '0' && c <= '9') {
            unsigned digit = static_cast<unsigned>(c - '0');
            value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
            digits = true;
        } else {
            if (digits && n < 4) part[n++] = static_cast<std::uint16_t>(value);
            value = 0;
            digits = false;
        }
    }
    AddrPattern a{part[0], part[1], part[2], part[3]};
    switch (token) {
    case ADDRESS_3D: a.point = 0; break;
    case ADDRESS_NODE_ALL: a.point = ANY; break;
    case ADDRESS_NET_ALL: a.node = a.point = ANY; break;
    case ADDRESS_ZONE_ALL: a.net = a.node = a.point = ANY; break;
    default: break;
    }
    return a;
}

AddrPatternList* pattern_list(int token) {
    switch (token) {
    case NO_GATE_OK: return &settings.no_gate_ok;
    case NO_GATE_TO: return &settings.no_gate_to;
    case NO_GATE_WARN: return &settings.no_gate_warn;
    case ALLOW: return &settings.allow;
    case FILES_TO_OK: return &settings.files_to_ok;
    case FILES_FROM_OK: return &settings.files_from_ok;
    case FILES_GLOBAL_TO_OK: return &settings.files_global_to_ok;
    case FILES_GLOBAL_FROM_OK: return &settings.files_global_from_ok;
    default: return nullptr;
    }
}

// NODE or a pattern list keyword: the addresses that follow. Returns the next token.
int address_list(int keyword) {
    int token = yylex();
    if (config_failed) return TOKEN_END;
    if (!is_address(token)) {
        bad_statement();
        return token;
    }
    for (; is_address(token); token = yylex()) {
        AddrPattern a = address_value(token, yytext);
        if (keyword != NODE) {
            pattern_list(keyword)->push_back(a);
        } else if (token == ADDRESS_4D || token == ADDRESS_3D) {
            settings.akas.push_back(NetAddress{a.zone, a.net, a.node, a.point});
        } else {
            fatal("%s (line %u): specific address required '%s'", cfg(), line_of_token(),
                  yytext.c_str());
            return TOKEN_END;
        }
    }
    return token;
}

int point_nets() {
    int token = yylex();
    if (config_failed) return TOKEN_END;
    if (token != ZONE_NET) {
        bad_statement();
        return token;
    }
    for (; token == ZONE_NET; token = yylex()) {
        AddrPattern a = address_value(ADDRESS_4D, yytext);
        settings.pointnets.push_back(PointNet{a.zone, a.net});
    }
    return token;
}

// NETPATH, IDXPATH, BADPATH or JAMPATH and its WORD. The netmail area is either the
// folder of netpath or the JAM base of jampath: kesp.cfg names one of them. A folder
// that fd.sys names gives way to a JAM base (it is the mailer's folder, and the sysop
// named the base on purpose), as netpath gives way to fd.sys.
int path_statement(int keyword) {
    int token = yylex();
    if (config_failed) return TOKEN_END;
    const char* what = keyword == NETPATH ? "netmail path"
                       : keyword == IDXPATH ? "nodelist index path"
                       : keyword == JAMPATH ? "JAM netmail base"
                                            : "bad mail path";
    if (token != WORD) {
        fatal("%s (line %u): invalid %s '%s' !", cfg(), line_of_token(), what, yytext.c_str());
        return TOKEN_END;
    }
    std::optional<std::string>& field = keyword == NETPATH ? settings.netmail_path
                                        : keyword == IDXPATH ? settings.index_path
                                        : keyword == JAMPATH ? settings.jam_path
                                                             : settings.bad_mail_path;
    const bool other_area = settings.frontdoor_config == 0 &&
                            ((keyword == NETPATH && settings.jam_path) || (keyword == JAMPATH && settings.netmail_path));
    if (other_area) {
        fatal("%s (line %u): netpath and jampath both name the netmail area !", cfg(), line_of_token());
        return TOKEN_END;
    }
    if (keyword == NETPATH && settings.frontdoor_config != 0) {
        notice("Using FrontDoor netmail path");
    } else if (keyword == JAMPATH && settings.frontdoor_config != 0 && !field) {
        notice("Using JAM netmail base, not FrontDoor netmail path");
        field = yytext;
    } else if (field) {
        fatal("%s (line %u): %s redefined !", cfg(), line_of_token(), what);
        return TOKEN_END;
    } else {
        field = yytext;
    }
    return yylex();
}

// One whole-line statement, from the text of its token.
void line_statement(int keyword) {
    LineReader line(yytext);
    std::string word;
    switch (keyword) {
    case NAME:
        if (!line.word(word)) {
            bad_statement();
        } else if (!settings.sysop_name) {
            settings.sysop_name = underscores_to_spaces(word);
        } else if (settings.frontdoor_config != 0) {
            notice("Using FrontDoor SysOp name");
        } else {
            config_error(token_line, "%s (line %u): SysOp name redefined", cfg(), line_of_token());
        }
        break;
    case USER:
        if (line.word(word))
            settings.users.push_back(underscores_to_spaces(word));
        else
            bad_statement();
        break;
    case MATCH: {
        if (settings.frontdoor_config == 2 && !zone_match_notice_shown) {
            zone_match_notice_shown = true;
            notice("Use FrontDoor 2+ zone matching table");
        }
        ZoneMatch m;
        LineReader second(yytext);
        if (line.number(m.zone) && line.literal(':') && line.number(m.net) &&
            line.number(m.aka_index)) {
            settings.zone_match.push_back(m);
        } else if (second.number(m.zone) && second.number(m.aka_index)) {
            m.net = 0;
            settings.zone_match.push_back(m);
        } else {
            fatal("%s (line %u): invalid match command", cfg(), line_of_token());
        }
        break;
    }
    case LOGFILE:
        if (!line.word(word))
            bad_statement();
        else if (settings.log_file)
            config_error(token_line, "%s (line %u): logfile redefined", cfg(), line_of_token());
        else
            settings.log_file = upper_case(word);
        break;
    case NODELIST:
    case POINTLIST: {
        if (!line.word(word)) {
            fatal("%s (line %u): invalid %s command", cfg(), line_of_token(),
                  keyword == NODELIST ? "nodelist" : "pointlist");
            break;
        }
        NodelistSpec spec;
        spec.name = upper_case(word);
        spec.kind = keyword == NODELIST ? LIST_NODELIST : LIST_POINTLIST;
        if (keyword == NODELIST && line.word(word)) spec.domain = word;
        if (keyword == POINTLIST) settings.has_pointlist = true;
        settings.nodelists.push_back(std::move(spec));
        break;
    }
    case NODELIST_MAX_AGE:
    case NODELIST_KEEP: {
        // A whole number from 1 to 65535 (days, or files to keep), written in digits
        // alone: a sign, a unit glued to it ("14days") or a value past 16 bits is
        // refused rather than read as some other limit.
        const char* name = keyword == NODELIST_KEEP ? "nodelist_keep" : "nodelist_max_age";
        std::optional<std::uint16_t>& field =
            keyword == NODELIST_KEEP ? settings.nodelist_keep : settings.nodelist_max_age;
        std::string word;
        unsigned long number = 0;
        const bool digits = line.word(word) && word.size() <= 5 &&
                            word.find_first_not_of("0123456789") == std::string::npos;
        if (digits) number = std::stoul(word);
        if (!digits || number == 0 || number > 65535) {
            fatal("%s (line %u): invalid %s command", cfg(), line_of_token(), name);
        } else if (field) {
            config_error(token_line, "%s (line %u): %s redefined", cfg(), line_of_token(), name);
        } else {
            field = static_cast<std::uint16_t>(number);
        }
        break;
    }
    case KILL: ++settings.kill; break;
    case NOARCLOG: ++settings.noarclog; break;
    case FORCEINTL: settings.forceintl = true; break;
    case DEBUG: settings.debug = true; break;
    case CRD: settings.crd = true; break;
    case DOMAIN_MAP: settings.domain_map = true; break;
    case LOCALTZ: settings.localtz = true; break;
    default: break;
    }
}

struct WarningKind {
    int token;
    std::optional<WarningText> Settings::*field;  // null for point_host
    const char* redefined;
};

constexpr WarningKind warning_kinds[] = {
    {BAD_ORIGIN, &Settings::bad_origin, "%s (line %u): bad_origin warning redefined !"},
    {BAD_DESTINATION, &Settings::bad_destination, "%s (line %u): bad_dest warning redefined !"},
    {BAD_GATING, &Settings::bad_gating, "%s (line %u): bad_gate warning redefined !"},
    {ROUTED_FILE, &Settings::routed_file, "%s (line %u): routed_file warning redefined !"},
    {ROUTED_REQ, &Settings::routed_req, "%s (line %u): routed_req warning redefined !"},
    {ROUTED_CRASH, &Settings::routed_crash, "%s (line %u): routed_crash warning redefined !"},
    {NO_USER, &Settings::no_user, "%s (line %u): no_user warning redefined !"},
    {DOWN, &Settings::down, "%s (line %u): down warning redefined !"},
    {POINT_HOST, nullptr, nullptr},
};

// A warning keyword, its text lines and the closing TEXT_END.
int warning_text(int keyword) {
    const WarningKind* kind = nullptr;
    for (const WarningKind& k : warning_kinds)
        if (k.token == keyword) kind = &k;
    unsigned keyword_line = token_line;
    if (kind->field && (settings.*(kind->field)).has_value()) {
        fatal(kind->redefined, cfg(), keyword_line);
        return TOKEN_END;
    }
    WarningText text;
    int token = yylex();
    for (; token == TEXT_LINE; token = yylex()) {
        std::string line = yytext;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        text.push_back(std::move(line));
    }
    if (config_failed) return TOKEN_END;
    if (token == TEXT_END) {
        if (text.empty())
            config_error(token_line, "%s (line %u): empty warning text", cfg(), line_of_token());
        token = yylex();
    } else {
        config_error(token_line, "%s (line %u): unterminated warning text", cfg(), line_of_token());
    }
    if (text.empty()) text.emplace_back();
    if (kind->field)
        settings.*(kind->field) = std::move(text);
    else
        notice("%s (line %u): point_host not enabled in this version", cfg(), keyword_line);
    return token;
}

// One statement starting with `token`; returns the token after it.
int statement(int token) {
    switch (token) {
    case NODE:
    case NO_GATE_OK:
    case NO_GATE_TO:
    case NO_GATE_WARN:
    case ALLOW:
    case FILES_TO_OK:
    case FILES_FROM_OK:
    case FILES_GLOBAL_TO_OK:
    case FILES_GLOBAL_FROM_OK: return address_list(token);
    case POINTNET: return point_nets();
    case NETPATH:
    case IDXPATH:
    case BADPATH:
    case JAMPATH: return path_statement(token);
    case NO_CHK_OZONE: settings.check_other_zone = false; return yylex();
    default: break;
    }
    if (token >= NAME && token <= LOCALTZ) {
        line_statement(token);
        return config_failed ? TOKEN_END : yylex();
    }
    if (token >= BAD_ORIGIN && token <= DOWN) return warning_text(token);
    // An address, WORD, ZONE_NET or text line cannot start a statement.
    bad_statement();
    return yylex();
}

} // namespace

std::string config_file_name() { return base_name(settings.config_path); }

void config_error(std::uint16_t line, const char* format, ...) {
    if (line == last_error_line) return;
    last_error_line = line;
    va_list args;
    va_start(args, format);
    std::string text = format_text(BOX_TEXT_MAX, format, args);
    va_end(args);
    show_error("%s", text.c_str());
    log_config_error(text);
}

void yyerror(const char* text) { show_error("yyerror: %s", text); }

int yyparse() {
    zone_match_notice_shown = false;
    try {
        int token = yylex();
        if (config_failed) return 1;
        if (token == TOKEN_END) {
            fatal("%s: empty configuration file !", cfg());
            return 1;
        }
        while (token != TOKEN_END && !config_failed) {
            note_statement_start();
            token = statement(token);
            note_statement_end(token);
        }
    } catch (const std::bad_alloc&) {
        release_message_buffer();
        show_error("yyparse: no memory !");
        config_failed = true;
    }
    return config_failed ? 1 : 0;
}

void reset_config_state() {
    settings = Settings{};
    reset_scanner();
    zone_match_notice_shown = false;
    reset_config_lines();
}

} // namespace kesp
