// The netmail pass: the work list of new messages, each read, shown, logged and then
// rewritten or acted on, the bad-mail copy, and the run counters.
#pragma once

#include <cstdint>

#include "msg/message.hpp"


namespace kesp {

// Next free message numbers of the netmail and bad-mail folders.
extern std::uint32_t next_netmail_number;
extern std::uint32_t next_badmail_number;

// The whole pass over the netmail folder: the new messages (newer than the marker, or
// all in reprocess mode) in number order, the marker renewed, the counts logged. Each
// message goes read_msg (which ends in resolve_addresses and so in run_checks), then
// display and log, then either write_msg or the bad-mail copy and act_on_problems.
void process_net();
// The bad-mail copy of the message: header as read, text, CR LF NUL. A
// bad-mail folder that does not exist or cannot take files is shown once per run in
// the error box and logged; every message whose copy it could not take is logged as
// "#<n> - No bad-mail copy made" and its handling goes on. Any other failure (a full
// disk) fails the message's handling.
void write_bad_mail_copy(const Message& m);

// The netmail module's state as at start: no message (its file closed, no text buffer),
// empty message texts, no check window, next numbers 1, empty work list and counters,
// the bad-mail folder not yet reported, no serial taken, no message in handling, no
// listing of the netmail folder, no marker failure.
void reset_msg_state();

} // namespace kesp
