// The side table of kesp.cfg's lines: tokens as the scanner returned them, statements
// as the parser carried them out, and what each changed in settings.
#include "config/cfglines.hpp"

#include "config/kespcfg_lex.hpp"
#include "config/settings.hpp"

namespace kesp {

// Records which tokens each configuration statement covers and what it changed, so that a list
// entry or a field can be traced back to its line. note_token appends tokens as they are read;
// note_statement_start and note_statement_end bracket a statement and compare settings before and
// after it. entry_line and field_lines then search those records. Nothing is recorded while
// config_lines_on is false.
bool config_lines_on = false;
std::vector<TokenRecord> config_tokens;
std::vector<StatementRecord> config_statements;

namespace {

// The position of each size is the SourceList value that entry_line indexes with, so the order
// here must follow that enumeration.
std::array<std::size_t, SOURCE_LIST_COUNT> list_sizes() {
    const Settings& s = settings;
    return {s.akas.size(),          s.users.size(),         s.zone_match.size(),
            s.nodelists.size(),     s.pointnets.size(),     s.no_gate_ok.size(),
            s.no_gate_to.size(),    s.no_gate_warn.size(),  s.allow.size(),
            s.files_to_ok.size(),   s.files_from_ok.size(), s.files_global_to_ok.size(),
            s.files_global_from_ok.size()};
}

// One number per field that changes whenever a statement sets the field.
std::array<unsigned, SOURCE_FIELD_COUNT> field_marks() {
    const Settings& s = settings;
    return {s.log_file.has_value(),     s.sysop_name.has_value(),      s.netmail_path.has_value(),
            s.index_path.has_value(),   s.bad_mail_path.has_value(),   s.bad_origin.has_value(),
            s.bad_destination.has_value(), s.bad_gating.has_value(),   s.routed_file.has_value(),
            s.routed_req.has_value(),   s.routed_crash.has_value(),    s.no_user.has_value(),
            s.down.has_value(),         s.check_other_zone,            s.forceintl,
            s.debug,                    s.crd,                         s.domain_map,
            s.localtz,                  s.kill,                        s.noarclog,
            s.nodelist_max_age.has_value(), s.nodelist_keep.has_value(), s.jam_path.has_value()};
}

// There is one set of marks for the statement in progress, so a statement must end before the next
// one starts.
std::array<unsigned, SOURCE_FIELD_COUNT> marks_at_start;

bool is_address_token(int kind) { return (kind >= ADDRESS_4D && kind <= ADDRESS_ZONE_ALL) || kind == ZONE_NET; }

} // namespace

// Both tables go together, since statements refer to tokens by index.
void clear_config_lines() {
    config_tokens.clear();
    config_statements.clear();
}

void reset_config_lines() {
    config_lines_on = false;
    clear_config_lines();
    marks_at_start = {};
}

void note_token(int kind, std::uint16_t line, const std::string& text) {
    if (config_lines_on) config_tokens.push_back(TokenRecord{kind, line, text});
}

void note_statement_start() {
    if (!config_lines_on || config_tokens.empty()) return;
    StatementRecord record;
    record.first_token = config_tokens.size() - 1;   // the statement's first token was just read
    record.before = list_sizes();
    marks_at_start = field_marks();
    config_statements.push_back(record);
}

void note_statement_end(int lookahead) {
    if (!config_lines_on || config_statements.empty()) return;
    StatementRecord& record = config_statements.back();
    // A lookahead token is already in the table but belongs to the next statement. With 4 tokens
    // noted and a lookahead read, the end is 3, one past the statement's last token.
    record.end_token = config_tokens.size() - (lookahead != TOKEN_END && !config_tokens.empty() ? 1 : 0);
    // A statement keeps at least its first token, even when that token is itself the lookahead.
    if (record.end_token < record.first_token + 1) record.end_token = record.first_token + 1;
    record.after = list_sizes();
    const std::array<unsigned, SOURCE_FIELD_COUNT> marks = field_marks();
    for (std::size_t f = 0; f < marks.size(); ++f)
        if (marks[f] != marks_at_start[f]) record.changed |= 1u << f;
}

std::optional<std::uint16_t> entry_line(SourceList list, std::size_t index) {
    for (const StatementRecord& record : config_statements) {
        // The statement's entries are those from before up to, but not including, after. If the
        // list grew from 2 to 5, index 3 gives n = 1 and so the line of the second address token.
        if (index < record.before[list] || index >= record.after[list]) continue;
        // The n-th entry a statement appended is its n-th address, when it has addresses.
        std::size_t n = index - record.before[list];
        for (std::size_t t = record.first_token; t < record.end_token && t < config_tokens.size(); ++t)
            if (is_address_token(config_tokens[t].kind) && n-- == 0) return config_tokens[t].line;
        // With too few address tokens, the line of the statement's first token stands in.
        return config_tokens[record.first_token].line;
    }
    return std::nullopt;
}

// Gives one line per statement that changed the field, in the order the statements were carried
// out; empty when none did.
std::vector<std::uint16_t> field_lines(SourceField field) {
    std::vector<std::uint16_t> lines;
    for (const StatementRecord& record : config_statements)
        if (record.changed & (1u << field)) lines.push_back(config_tokens[record.first_token].line);
    return lines;
}

} // namespace kesp
