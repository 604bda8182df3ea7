// The netmail pass: the work list of new messages, each read, shown, logged and then
// rewritten or acted on, the bad-mail copy, and the run counters.
#pragma once

#include <cstdint>
#include <vector>

#include "msg/message.hpp"


namespace kesp {

struct RunCounters {
    std::uint16_t total = 0;
    std::uint16_t skipped = 0;
    std::uint16_t errors = 0;
};
extern RunCounters run_counters;

// Next free message numbers of the netmail and bad-mail folders.
extern std::uint32_t next_netmail_number;
extern std::uint32_t next_badmail_number;

extern std::vector<MsgEntry> work_list;

// The whole pass over the netmail folder: the new messages (newer than the marker, or
// all in reprocess mode) in number order, the marker renewed, the counts logged.
void process_net();
// The bad-mail copy of the current message: header as read, text, CR LF NUL.
void write_bad_mail_copy();

} // namespace kesp
