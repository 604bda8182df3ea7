// The message text in hand, whatever store it came from: its header taken as read, the
// conversion and scan of its text (kludge lines cut out and parsed, the rest kept as
// pieces), and the search for this system's own Via line and for a routing loop.
#pragma once

#include <cstdint>
#include <optional>

#include "msg/message.hpp"

namespace kesp {

// Takes m.header as read: the Private bit set, header_as_read copied from it, dest and
// orig preset to the main address's zone with the header's net and node.
void take_header(Message& m);
// Empties the message's kludge state (pieces, kludge values, tail lines) for a new scan.
void reset_message(Message& m);
// The conversion and scan of `length` text bytes in m.text: NULs turned into CRs,
// trailing blanks and line ends trimmed, kludge lines cut out and parsed.
void convert_text(Message& m, std::uint32_t length);
// The position of this system's Via line in the text (m.entry gets MF_SKIP), or none.
std::optional<std::uint32_t> find_own_via(Message& m);
// Sets MF_ROUTE_ERROR when a foreign Via line follows this system's one.
void check_route_error(Message& m, std::uint32_t via_position);

} // namespace kesp
