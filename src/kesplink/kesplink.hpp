// kesplink, the link between kesp and a tosser that keeps netmail in *.msg folders
// (crashmail, on a Linux node with the binkd mailer). A node's cycle after each mail
// session is
//
//   crashmail TOSS      (with NOROUTE: all netmail stored in the netmail folder)
//   kesplink take       tossed mail becomes unsent mail, for kesp to handle
//   kesp                the netmail pass
//   kesplink hand DIR   what kesp passed on goes to the tosser's outbound folder DIR
//   crashmail SCAN      (a second configuration, without NOROUTE, whose netmail area
//                        is DIR): packs it for the mailer
//
// A tosser of this kind marks every message it stores as Sent and clears Local; kesp
// leaves Sent mail alone, and the tosser packs only Local mail that is not Sent, and
// it honours neither FLAGS LOK nor the read-only attribute. So:
//
// take: a message of the netmail folder that is new since kesp's last pass (file time
// not older than kesp.mrk), Sent and not Local, is what the tosser has just stored:
// its Sent bit is cleared. Read-only messages are left alone.
//
// hand: a message that carries this system's Via line (kesp has handled it), is not
// Sent, and is not for one of this system's own addresses, is moved into DIR with
// Local set and Sent clear, under the first free number from 2 on (the tosser never
// packs 1.msg, which it keeps as its high-water mark). A locked message (FLAGS LOK) or
// a read-only one is never handed over, nor is mail for this system, which stays in
// the netmail folder for its readers. The copy is written whole (under a name the
// tosser does not look at, then numbered in one step) before the original
// is removed, so an interrupted hand-over can at worst send a message twice, never
// lose it.
//
// The tosser's outbound folder is used by nothing else: what the tosser packs is
// exactly what kesp has passed on, never a message kesp has not seen.
//
//   kesplink [-c<file>] take
//   kesplink [-c<file>] hand DIR
//   kesplink [-c<file>] write --to NAME --to-address ADDRESS ...
//
// write, beside the cycle, puts a new message of the sysop into the netmail folder, for
// kesp's next pass (kesplink/write.hpp).
//
// Each message taken or handed is reported on standard output. Exit codes: 0 done;
// 1 a message could not be opened (another program holds it) or DIR could not take a
// message (for write: the netmail folder could not take the new one): the next cycle
// tries again; 2 a usage or configuration error; 3 done, but
// kesp.cfg has errors that the run went on after (shown on standard error; kesp goes
// on after them too and logs them), so that the cycle can tell the sysop.
//
// On a JAM netmail area (jampath in kesp.cfg) the cycle is the same, with crashmail
// TOSS storing into the JAM base, and the steps work on the base's messages by number,
// under the base's lock for each message they change:
//
// take: a message numbered above kesp's position in the area ("<base>.kesp"), Sent
// and not Local, is what the tosser has just stored: its Sent bit is cleared. Locked
// messages (the lock bit, the JAM form of read-only) are left alone.
//
// hand: a message handled by kesp, not Sent, not for one of this system's addresses and
// not locked is written into DIR as a "*.msg" file (the stored form kesp read it in,
// with Local set and Sent clear) as above; then the JAM message is marked Sent (and
// deleted when it has Kill/sent), so that it is handed once; an interrupted hand-over
// can at worst send it twice. The tosser's scanner never reads the JAM base itself:
// crashmail 1.7 misreads many JAM headers when it packs from one (header dwords read
// through signed chars), and it does not carry Via lines from subfields.
//
// This header has the exit codes; the steps are in kesplink/cycle.hpp and
// kesplink/write.hpp, the command line in kesplink/run.hpp.
#pragma once

namespace kesp {

constexpr int KESPLINK_OK = 0;
constexpr int KESPLINK_RETRY = 1;
constexpr int KESPLINK_USAGE = 2;
constexpr int KESPLINK_CONFIG_ERRORS = 3;

} // namespace kesp
