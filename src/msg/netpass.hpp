// The netmail pass: the top of the netmail layer (msg/), which the program's run calls
// once. It takes the new messages of a netmail area one at a time along one road:
//
//   read              read_msg: the message into a Message value through the store;
//                     messages already sent, already handled (they carry this
//                     system's Via line), corrupt or too long are left alone
//   resolve           resolve_addresses (msg/addresses.hpp): origin, destination, the
//                     own aka, the repaired header and kludges
//   check             run_checks (msg/checks.hpp): the problem bits; then force_intl
//   show and log      make_msg_texts, the Fr/To lines and the three log lines
//                     (msg/display.hpp), held back with every log line about the message
//   decide and write  no problem: the message rewritten with its repairs and the Via
//                     line; a problem: the bad-mail copy, then act_on_problems
//                     (msg/actions.hpp), which returns, warns, strips or locks
//   new files         finish_handling: the new messages and the rewrite reach the store
//                     as one unit
//   log               the held log lines written
//
// Errors in this layer are values. A function that can fail returns false or an outcome,
// and gives the text to show and log in a `report` string where the failure ends the
// message's handling or the run (the store's operations); nothing below the pass ends
// the run or shows the box of such a failure. A problem that does not stop the message
// is shown and logged where it is found, and the work goes on (a user file that cannot
// be read, a state file that cannot be written, a bad-mail folder that takes no
// copies). Only the pass's top, here, ends the run (fail_run, end_run: the error box,
// the '!' log line and exit code 1).
#pragma once

#include "msg/message.hpp"
#include "msg/store.hpp"

namespace kesp {

// The whole pass over the netmail area of `store`: the new messages (newer than the
// marker, or all in reprocess mode) in the store's order, the marker renewed, the
// counts logged. Ends the run (exit code 1) when the area cannot be read, a message
// cannot be had, a message's handling fails or the pass cannot be noted as complete.
void process_net(MessageStore& store);

// The read step of a message's road: the message of m.entry (m.text set to the message
// buffer) read through `store`. True when it is to be handled; false when it is left
// alone, as it was, with MF_CORRUPT (reported) or MF_SKIP (sent, too long or
// unreadable, or carrying this system's Via line) in m.entry.status. With debug the
// message handed on is described in "~" lines. Ends the run when the message cannot be
// had (another program holds it).
bool read_msg(MessageStore& store, Message& m);

// The netmail module's state as at start: no Via lines, no serial taken.
void reset_msg_state();

} // namespace kesp
