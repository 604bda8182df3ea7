// The statement parser of kesp.cfg: reads the tokens of the scanner
// (config/kespcfg_lex.hpp) and carries out each statement into settings.
#pragma once

#include <cstdint>
#include <string>

namespace kesp {

// The configuration module as before any configuration was read: default settings,
// the scanner without input (reset_scanner), no notice shown, the table of kesp.cfg's
// lines switched off and empty (reset_config_lines).
void reset_config_state();

// Reads the whole file through yylex and carries out every statement into settings.
// 0 when the file was read to its end, 1 when parsing had to be abandoned.
int yyparse();
// Shows "yyerror: <text>" in the error box.
void yyerror(const char* text);

// The configuration file's base name, as the messages name it.
std::string config_file_name();

// Shows a non-fatal configuration error, unless one was already shown for `line`, and
// has it logged (it reaches the log when that opens: output/output.hpp).
void config_error(std::uint16_t line, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

} // namespace kesp
