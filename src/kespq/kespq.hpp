// kespq, the sysop's companion to kesp: node lookups, readable dumps of stored
// messages with what kesp would decide for them, readable dumps of mail packets, the
// integrity check of the compiled nodelist, and a report of what kesp makes of its
// configuration. It reads kesp.cfg, fd.sys and the environment as kesp does, and
// changes nothing: the log stays closed, nothing is drawn, no file is written outside
// a temporary folder of its own.
//
//   kespq [-c<file>] [-r<dir>] [-f] ADDRESS...      lookups (z:n/f[.p][@domain])
//   kespq [-c<file>] [-r<dir>] [-f] -m FILE.msg|NUMBER...  message dumps (a NUMBER is a
//                                                   message of the JAM area of jampath)
//   kespq [-c<file>] [-r<dir>] --check              index check
//   kespq [-c<file>] [-r<dir>] --config             what kesp makes of its configuration
//   kespq --packet [--show-password] FILE.pkt...    packet dumps (no configuration read)
//   kespq --help                                    the usage, on standard output
//   kespq --version                                 the version line, on standard output
//
// Exit codes: 0 all listed / all dumped / packets sound / index sound / configuration
// without warnings; 1 an address not listed, a message or packet that could not be
// read, a damaged packet, a damaged index, warnings about the configuration; 2 a usage
// or configuration error.
//
// This header has the exit codes; each of the program's files has its own header:
// run.hpp (the command line and the order of the work), address_report.hpp, dump.hpp,
// packet.hpp, check.hpp and showcfg.hpp (the modes), index.hpp, text.hpp.
#pragma once

namespace kesp {

constexpr int KESPQ_OK = 0;
constexpr int KESPQ_NOT_ALL = 1;
constexpr int KESPQ_USAGE = 2;

} // namespace kesp
