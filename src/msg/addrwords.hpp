// The zone and point words of the stored-message header.
//
// Bytes 176-183 of the header are four 16-bit words that tossers such as crashmail
// fill when they store a message (FTS-0001 leaves them to the software):
//
//   offset  word
//   176     destination zone
//   178     origin zone
//   180     destination point
//   182     origin point
//
// Kesp takes zones and points only from the INTL, TOPT and FMPT lines. It keeps the
// words up to date where they held this message's addresses when it was read: when it
// then writes the message with other addresses (a repaired INTL, a point found, a
// message turned into a return or a warning), the words are made to name the new
// addresses, so that a reader looking at them is not misled. Bytes that held anything
// else (zeros, as FrontDoor leaves them, or another program's data) are carried
// through unchanged.
#pragma once

#include <array>
#include <cstdint>

#include "msg/message.hpp"

namespace kesp {

// The four words for the message as it stands: zones from the INTL (the `zone` given
// for a message without one), points from TOPT and FMPT (0 when not held).
std::array<std::uint8_t, 8> address_words(const Message& m, std::uint16_t zone);

// After the text of `m` was scanned: notes whether its header's fill bytes hold the
// words of its addresses as read (main zone for a message without INTL).
void note_address_words(Message& m);
// Before the header of `m` is written: when the fill bytes held its address words as
// read, they are set to the words of the addresses now held.
void update_address_words(Message& m);

} // namespace kesp
