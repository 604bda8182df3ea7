// Where the settings of kesp.cfg came from: a side table kept while the file is
// parsed, for kespq --config. kesp leaves it switched off and reads nothing of it.
//
// While it is on, the scanner notes every token it returns (kind, line, text), and the
// parser marks where each statement begins and ends. A statement's record holds its
// tokens and what it changed in settings: the entries it appended to each list (as a
// range of that list) and the single fields it set. Entries of an address statement
// match its address tokens one for one, so each address has its own line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kesp {

// The lists of settings, in the order their ranges are kept.
enum SourceList {
    SOURCE_AKAS, SOURCE_USERS, SOURCE_ZONE_MATCH, SOURCE_NODELISTS, SOURCE_POINTNETS,
    SOURCE_NO_GATE_OK, SOURCE_NO_GATE_TO, SOURCE_NO_GATE_WARN, SOURCE_ALLOW,
    SOURCE_FILES_TO_OK, SOURCE_FILES_FROM_OK, SOURCE_FILES_GLOBAL_TO_OK, SOURCE_FILES_GLOBAL_FROM_OK,
    SOURCE_LIST_COUNT
};

// The single-valued fields of settings, one bit each in StatementRecord::changed.
enum SourceField {
    SOURCE_LOG_FILE, SOURCE_SYSOP_NAME, SOURCE_NETMAIL_PATH, SOURCE_INDEX_PATH, SOURCE_BAD_MAIL_PATH,
    SOURCE_BAD_ORIGIN, SOURCE_BAD_DESTINATION, SOURCE_BAD_GATING, SOURCE_ROUTED_FILE, SOURCE_ROUTED_REQ,
    SOURCE_ROUTED_CRASH, SOURCE_NO_USER, SOURCE_DOWN,
    SOURCE_CHECK_OTHER_ZONE, SOURCE_FORCEINTL, SOURCE_DEBUG, SOURCE_CRD, SOURCE_DOMAIN_MAP, SOURCE_LOCALTZ,
    SOURCE_KILL, SOURCE_NOARCLOG, SOURCE_NODELIST_MAX_AGE, SOURCE_NODELIST_KEEP, SOURCE_JAM_PATH,
    SOURCE_FIELD_COUNT
};

struct TokenRecord {
    int kind = 0;
    std::uint16_t line = 0;
    std::string text;
};

struct StatementRecord {
    std::size_t first_token = 0;   // the token that began it
    std::size_t end_token = 0;     // one past its last token
    std::array<std::size_t, SOURCE_LIST_COUNT> before{}, after{};
    std::uint32_t changed = 0;     // 1 << SourceField for each field it changed
};

// Switched on by kespq before kesp.cfg is read; starting the scanner empties the table.
extern bool config_lines_on;
extern std::vector<TokenRecord> config_tokens;
extern std::vector<StatementRecord> config_statements;

// Called by the scanner and the parser while the table is on.
void note_token(int kind, std::uint16_t line, const std::string& text);
void note_statement_start();
// `lookahead` is the token the statement handed back (TOKEN_END at the end of input).
void note_statement_end(int lookahead);
void clear_config_lines();
// The table switched off and empty, as at start (part of reset_config_state).
void reset_config_lines();

// The line of the statement (or, for an address, the address) that appended entry
// `index` of a list; nullopt for an entry that came from elsewhere (fd.sys).
std::optional<std::uint16_t> entry_line(SourceList list, std::size_t index);
// The lines of the statements that changed a field, in file order.
std::vector<std::uint16_t> field_lines(SourceField field);

} // namespace kesp
