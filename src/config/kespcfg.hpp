// The configuration language of kesp.cfg: the scanner and the statement parser.
#pragma once

#include <cstdint>
#include <string>

#include "host/files.hpp"

namespace kesp {

enum Token {
    TOKEN_END = 0,
    NODE, NETPATH, IDXPATH, BADPATH, NO_GATE_OK, NO_GATE_TO, NO_GATE_WARN, ALLOW,
    FILES_TO_OK, FILES_FROM_OK, FILES_GLOBAL_TO_OK, FILES_GLOBAL_FROM_OK, NO_CHK_OZONE,
    POINTNET,
    NAME, USER, MATCH, LOGFILE, NODELIST, POINTLIST, KILL, FORCEINTL, NOARCLOG, DEBUG,
    CRD, DOMAIN_MAP, LOCALTZ,
    BAD_ORIGIN, BAD_DESTINATION, BAD_GATING, ROUTED_FILE, ROUTED_REQ, ROUTED_CRASH,
    POINT_HOST, NO_USER, DOWN,
    ADDRESS_4D, ADDRESS_3D, ADDRESS_NODE_ALL, ADDRESS_NET_ALL, ADDRESS_ZONE_ALL,
    WORD, ZONE_NET, TEXT_LINE, TEXT_END,
};

// Hands the opened configuration file to the scanner (resets its state).
void scanner_start(HostFile& file);
int yylex();
// The text of the last token and the current line.
extern std::string yytext;
extern std::uint16_t yylineno;
// Line of the last reported non-fatal configuration error (shared with the parser).
extern std::uint16_t last_error_line;

int yyparse();
void yyerror(const char* text);

} // namespace kesp
