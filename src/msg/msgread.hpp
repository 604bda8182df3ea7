// Reading a stored message: exclusive open, header, text, the kludge lines cut out
// and parsed, messages already handled or looping recognised.
#pragma once

#include <cstdint>
#include <optional>

#include "msg/message.hpp"

namespace kesp {

enum KludgeKind { KLUDGE_NONE, KLUDGE_INTL, KLUDGE_FMPT, KLUDGE_TOPT, KLUDGE_MSGID,
                  KLUDGE_REPLY, KLUDGE_PID, KLUDGE_FLAGS, KLUDGE_DOMAIN };

void read_msg(MsgEntry& entry);
void reset_message();
void read_text();
KludgeKind kludge_kind(std::uint32_t position);
void parse_kludge(KludgeKind kind, std::uint32_t position);
std::uint32_t next_line(std::uint32_t position);
std::optional<std::uint32_t> find_own_via(MsgEntry& entry);
void check_route_error(MsgEntry& entry, std::uint32_t via_position);

} // namespace kesp
