// The scanner of kesp.cfg's configuration language (the statement parser that takes its
// tokens: config/kespcfg.hpp).
//
// The scanner reads the file as text (a CR directly before a LF is dropped, Ctrl-Z
// ends the input) in 512-byte blocks and returns one token at a time, taking the
// longest match of its patterns; on equal lengths the earlier kind in Token wins.
// It has three modes: normal, warning text (after a warning keyword, up to a line
// beginning with end_w) and point-net (after pointnet, up to the end of the line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/files.hpp"

namespace kesp {

enum Token {
    TOKEN_END = 0,
    NODE, NETPATH, IDXPATH, BADPATH, JAMPATH, NO_GATE_OK, NO_GATE_TO, NO_GATE_WARN, ALLOW,
    FILES_TO_OK, FILES_FROM_OK, FILES_GLOBAL_TO_OK, FILES_GLOBAL_FROM_OK, NO_CHK_OZONE,
    POINTNET,
    // NODELIST_MAX_AGE and NODELIST_KEEP stand before NODELIST: both match their whole
    // line, and the earlier kind wins a tie.
    NAME, USER, MATCH, LOGFILE, NODELIST_MAX_AGE, NODELIST_KEEP, NODELIST, POINTLIST, KILL, FORCEINTL, NOARCLOG, DEBUG,
    CRD, DOMAIN_MAP, LOCALTZ,
    BAD_ORIGIN, BAD_DESTINATION, BAD_GATING, ROUTED_FILE, ROUTED_REQ, ROUTED_CRASH,
    POINT_HOST, NO_USER, DOWN,
    ADDRESS_4D, ADDRESS_3D, ADDRESS_NODE_ALL, ADDRESS_NET_ALL, ADDRESS_ZONE_ALL,
    WORD, ZONE_NET, TEXT_LINE, TEXT_END,
};

// The longest token the scanner accepts; a longer one is the buffer overflow failure.
constexpr std::size_t TOKEN_MAX = 511;

// Hands the opened configuration file to the scanner (resets its state).
void scanner_start(HostFile& file);
// The same for a configuration text held in memory (read in the same 512-byte blocks).
void scanner_start_memory(const std::uint8_t* data, std::size_t size);

// The next token kind; TOKEN_END at the end of the input and after a fatal failure.
int yylex();
// The text of the last token and the current line.
extern std::string yytext;
extern std::uint16_t yylineno;
// The line on which the last token began (a whole-line token ends on the next one).
extern std::uint16_t token_line;
// Line of the last reported non-fatal configuration error (shared with the parser).
extern std::uint16_t last_error_line;

// Set when a configuration fault ends the run: its message has been shown (a box, or
// standard error for the scanner's own failures), the scanner returns TOKEN_END from
// then on and yyparse returns 1. The caller ends the run with exit code 1.
extern bool config_failed;

// The scanner as before any input (no input, normal mode, line 1, no token, no fault,
// no error line, no statement lines recorded); part of reset_config_state.
void reset_scanner();

} // namespace kesp
