// The kesp.cfg scanner.
//
// Characters come from the file in 512-byte blocks through the text translation (CR LF
// becomes LF, Ctrl-Z ends the input) into a small look-ahead window; each pattern of
// the current mode measures how far it matches from the window's start, and the
// longest one wins (the earlier kind of Token on equal lengths). Blanks, newlines and
// comments are consumed without a token; the end of the input ends a last line that
// has no newline. Matches may be TOKEN_MAX characters long; a pattern still matching
// beyond that is the overflow failure, reported with the file and line. A NUL byte
// matches no pattern at all.
#include "config/kespcfg_lex.hpp"

#include "config/cfglines.hpp"
#include "config/kespcfg.hpp"

#include <array>
#include <cstdio>
#include <cstring>


namespace kesp {

std::string yytext;
std::uint16_t yylineno = 1;
std::uint16_t token_line = 1;
std::uint16_t last_error_line = 0;
bool config_failed = false;

namespace {

constexpr std::size_t BLOCK_SIZE = 512;
constexpr int END_OF_INPUT = -1;
constexpr unsigned char CTRL_Z = 0x1A;

enum Mode { MODE_NORMAL, MODE_WARNING, MODE_POINTNET };

struct Scanner {
    HostFile* file = nullptr;          // the configuration file, or
    const std::uint8_t* memory = nullptr;  // a text held in memory
    std::size_t memory_size = 0;
    std::size_t memory_pos = 0;

    std::array<std::uint8_t, BLOCK_SIZE> block{};
    std::size_t block_len = 0;
    std::size_t block_pos = 0;
    bool raw_done = false;             // end of file, Ctrl-Z or a read error

    std::string window;                // translated characters not yet consumed
    Mode mode = MODE_NORMAL;
    bool at_line_start = true;
};

Scanner scanner;

void fail(const char* message) {
    if (!config_failed) {
        std::fputs(message, stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    config_failed = true;
}

// Refills the block; false at the end of the input.
bool fill_block() {
    if (scanner.raw_done) return false;
    long got;
    if (scanner.file) {
        got = file_read(*scanner.file, scanner.block.data(), BLOCK_SIZE);
    } else {
        std::size_t left = scanner.memory_size - scanner.memory_pos;
        got = static_cast<long>(left < BLOCK_SIZE ? left : BLOCK_SIZE);
        if (got > 0) std::memcpy(scanner.block.data(), scanner.memory + scanner.memory_pos,
                                 static_cast<std::size_t>(got));
        scanner.memory_pos += static_cast<std::size_t>(got);
    }
    if (got < 0) fail("read() in scanner failed");
    if (got <= 0) {
        scanner.raw_done = true;
        return false;
    }
    scanner.block_len = static_cast<std::size_t>(got);
    scanner.block_pos = 0;
    return true;
}

// The next byte of the file, or END_OF_INPUT (also from a Ctrl-Z on).
int raw_peek() {
    if (scanner.block_pos >= scanner.block_len && !fill_block()) return END_OF_INPUT;
    int c = scanner.block[scanner.block_pos];
    if (c == CTRL_Z) {
        scanner.raw_done = true;
        scanner.block_len = scanner.block_pos = 0;
        return END_OF_INPUT;
    }
    return c;
}

// The next character after text translation: a CR directly before a LF is dropped.
int translated_next() {
    int c = raw_peek();
    if (c == END_OF_INPUT) return c;
    ++scanner.block_pos;
    if (c == '\r' && raw_peek() == '\n') {
        ++scanner.block_pos;
        return '\n';
    }
    return c;
}

// Character `i` of the look-ahead window (0 is the next one), or END_OF_INPUT. A NUL
// byte matches no pattern: reading one into the window ends the scan.
int peek(std::size_t i) {
    while (scanner.window.size() <= i) {
        int c = config_failed ? END_OF_INPUT : translated_next();
        if (c == 0) fail("no match in lexical scanner - possible NULL in input");
        if (c == END_OF_INPUT || c == 0) return END_OF_INPUT;
        scanner.window.push_back(static_cast<char>(c));
    }
    return static_cast<unsigned char>(scanner.window[i]);
}

// Consumes `n` characters, counting the newlines among them.
void consume(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (scanner.window[i] == '\n') {
            ++yylineno;
            scanner.at_line_start = true;
        } else {
            scanner.at_line_start = false;
        }
    }
    scanner.window.erase(0, n);
}

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_word_char(int c) { return is_letter(c) || is_digit(c) || c == '.' || c == '_' || c == '\\'; }
int lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Whether `word` (lower case) stands at `at`, in any case.
bool text_at(std::size_t at, const char* word) {
    for (std::size_t i = 0; word[i]; ++i)
        if (lower(peek(at + i)) != word[i]) return false;
    return true;
}

// The number of characters from `at` on that satisfy `accept`; `overflow` is set when
// the run would make a match longer than TOKEN_MAX.
template <typename Accept>
std::size_t run_of(std::size_t at, Accept accept, bool& overflow) {
    std::size_t i = at;
    while (accept(peek(i))) {
        if (i >= TOKEN_MAX) {
            overflow = true;
            return i - at;
        }
        ++i;
    }
    return i - at;
}

// Length of a line from `at` up to and including its newline; the end of the input
// also ends a last line that has no newline (0 when nothing is left).
std::size_t line_length(std::size_t at, bool& overflow) {
    for (std::size_t i = at;; ++i) {
        int c = peek(i);
        if (c == END_OF_INPUT) return i - at;
        if (i >= TOKEN_MAX) {
            overflow = true;
            return 0;
        }
        if (c == '\n') return i - at + 1;
    }
}

struct Keyword {
    const char* text;
    int token;
};

constexpr Keyword plain_keywords[] = {
    {"node", NODE}, {"netpath", NETPATH}, {"idxpath", IDXPATH}, {"badpath", BADPATH},
    {"jampath", JAMPATH},
    {"no_gate_ok", NO_GATE_OK}, {"no_gate_to", NO_GATE_TO}, {"no_gate_warn", NO_GATE_WARN},
    {"allow", ALLOW}, {"files_to_ok", FILES_TO_OK}, {"files_from_ok", FILES_FROM_OK},
    {"files_global_to_ok", FILES_GLOBAL_TO_OK}, {"files_global_from_ok", FILES_GLOBAL_FROM_OK},
    {"no_chk_ozone", NO_CHK_OZONE}, {"pointnet", POINTNET},
};

constexpr Keyword line_keywords[] = {
    {"name", NAME}, {"user", USER}, {"match", MATCH}, {"logfile", LOGFILE},
    {"nodelist", NODELIST}, {"nodelist_max_age", NODELIST_MAX_AGE}, {"nodelist_keep", NODELIST_KEEP},
    {"pointlist", POINTLIST}, {"kill", KILL},
    {"forceintl", FORCEINTL}, {"noarclog", NOARCLOG}, {"debug", DEBUG}, {"crd", CRD},
    {"domain_map", DOMAIN_MAP}, {"localtz", LOCALTZ},
};

constexpr Keyword warning_keywords[] = {
    {"bad_origin", BAD_ORIGIN}, {"bad_destination", BAD_DESTINATION},
    {"bad_gating", BAD_GATING}, {"routed_file", ROUTED_FILE}, {"routed_req", ROUTED_REQ},
    {"routed_crash", ROUTED_CRASH}, {"point_host", POINT_HOST}, {"no_user", NO_USER},
    {"down", DOWN},
};

// The best match so far: longer wins, the earlier token kind on equal lengths.
struct Match {
    int token = TOKEN_END;
    std::size_t length = 0;

    void offer(int kind, std::size_t len) {
        if (len > length || (len == length && len > 0 && kind < token)) {
            token = kind;
            length = len;
        }
    }
};

// The five address forms starting with the digits at the window's start.
void match_address(Match& best, bool& overflow) {
    std::size_t zone = run_of(0, is_digit, overflow);
    if (zone == 0 || peek(zone) != ':') return;
    std::size_t at = zone + 1;
    if (text_at(at, "all")) best.offer(ADDRESS_ZONE_ALL, at + 3);
    std::size_t net = run_of(at, is_digit, overflow);
    if (net == 0 || peek(at + net) != '/') return;
    at += net + 1;
    if (text_at(at, "all")) best.offer(ADDRESS_NET_ALL, at + 3);
    std::size_t node = run_of(at, is_digit, overflow);
    if (node == 0) return;
    at += node;
    best.offer(ADDRESS_3D, at);
    if (peek(at) != '.') return;
    ++at;
    if (text_at(at, "all")) best.offer(ADDRESS_NODE_ALL, at + 3);
    std::size_t point = run_of(at, is_digit, overflow);
    if (point > 0) best.offer(ADDRESS_4D, at + point);
}

// Drive prefixes (a letter and ':') and then a run of word characters.
std::size_t word_length(bool& overflow) {
    std::size_t at = 0;
    while (is_letter(peek(at)) && peek(at + 1) == ':') {
        at += 2;
        if (at > TOKEN_MAX) {
            overflow = true;
            return 0;
        }
    }
    return at + run_of(at, is_word_char, overflow);
}

Match match_normal(bool& overflow) {
    Match best;
    for (const Keyword& k : plain_keywords)
        if (text_at(0, k.text)) best.offer(k.token, std::strlen(k.text));
    bool line_checked = false;
    std::size_t line = 0;
    auto whole_line = [&](const Keyword& k) {
        if (!text_at(0, k.text)) return;
        if (!line_checked) {
            line = line_length(0, overflow);
            line_checked = true;
        }
        if (line > 0) best.offer(k.token, line);
    };
    for (const Keyword& k : line_keywords) whole_line(k);
    if (scanner.at_line_start)
        for (const Keyword& k : warning_keywords) whole_line(k);
    match_address(best, overflow);
    best.offer(WORD, word_length(overflow));
    return best;
}

int take_token(int kind, std::size_t length) {
    token_line = yylineno;
    yytext.assign(scanner.window, 0, length);
    consume(length);
    note_token(kind, token_line, yytext);
    return kind;
}

int end_of_input() {
    yytext.clear();
    token_line = yylineno;
    return TOKEN_END;
}

// A token longer than TOKEN_MAX characters, starting on the current line.
int overflowed() {
    char report[160];
    std::snprintf(report, sizeof report, "yylex: %s (line %u): lexical input buffer overflowed (more than %u characters)",
                  config_file_name().c_str(), static_cast<unsigned>(yylineno), static_cast<unsigned>(TOKEN_MAX));
    fail(report);
    return end_of_input();
}

// Copies `n` characters to standard output and consumes them.
void echo(std::size_t n) {
    std::fwrite(scanner.window.data(), 1, n, stdout);
    consume(n);
}

int lex_normal() {
    for (;;) {
        if (config_failed) return end_of_input();
        int c = peek(0);
        if (c == END_OF_INPUT) return end_of_input();
        if (c == ' ' || c == '\t' || c == '\n') {
            consume(1);
            continue;
        }
        if (c == ';') {
            // A comment runs to the end of its line (or of the input); it is not kept.
            consume(1);
            for (int d = peek(0); d != END_OF_INPUT; d = peek(0)) {
                consume(1);
                if (d == '\n') break;
            }
            continue;
        }
        bool overflow = false;
        Match best = match_normal(overflow);
        if (overflow) return overflowed();
        if (config_failed) return end_of_input();
        if (best.length > 0) {
            if (best.token == POINTNET) scanner.mode = MODE_POINTNET;
            if (best.token >= BAD_ORIGIN && best.token <= DOWN) scanner.mode = MODE_WARNING;
            return take_token(best.token, best.length);
        }
        config_error(yylineno, "yylex: %s (line %u): unexpected character (0x%02x)",
                     config_file_name().c_str(), static_cast<unsigned>(yylineno),
                     static_cast<unsigned>(c));
        consume(1);
    }
}

int lex_warning() {
    if (config_failed) return end_of_input();
    if (peek(0) == END_OF_INPUT) return end_of_input();
    bool overflow = false;
    std::size_t line = line_length(0, overflow);
    if (overflow) return overflowed();
    if (config_failed) return end_of_input();
    if (text_at(0, "end_w")) {
        scanner.mode = MODE_NORMAL;
        return take_token(TEXT_END, line);
    }
    return take_token(TEXT_LINE, line);
}

int lex_pointnet() {
    for (;;) {
        if (config_failed) return end_of_input();
        int c = peek(0);
        if (c == END_OF_INPUT) return end_of_input();
        if (c == ' ' || c == '\t') {
            consume(1);
            continue;
        }
        if (c == '\n') {
            consume(1);
            scanner.mode = MODE_NORMAL;
            return lex_normal();
        }
        bool overflow = false;
        std::size_t zone = run_of(0, is_digit, overflow);
        std::size_t net = 0;
        if (zone > 0 && peek(zone) == ':') net = run_of(zone + 1, is_digit, overflow);
        if (overflow) return overflowed();
        if (config_failed) return end_of_input();
        if (net > 0) return take_token(ZONE_NET, zone + 1 + net);
        echo(1);
    }
}

} // namespace

void reset_scanner() {
    scanner = Scanner{};
    yytext.clear();
    yylineno = token_line = 1;
    last_error_line = 0;
    config_failed = false;
    clear_config_lines();
}

void scanner_start(HostFile& file) {
    reset_scanner();
    scanner.file = &file;
}

void scanner_start_memory(const std::uint8_t* data, std::size_t size) {
    reset_scanner();
    scanner.memory = data;
    scanner.memory_size = size;
}

int yylex() {
    switch (scanner.mode) {
    case MODE_WARNING: return lex_warning();
    case MODE_POINTNET: return lex_pointnet();
    case MODE_NORMAL: break;
    }
    return lex_normal();
}

} // namespace kesp
