// A JAM message as the stored message of FTS-0001 that the netmail pass works on, and
// a stored message the pass wrote back as JAM fields, subfields and text. Plain
// functions from values to values: nothing here reads the run's settings or the pass.
//
// Into the stored form:
//   header   from_user, to_user, subject from the sender, receiver and subject
//            subfields, cut to the header's 35, 35 and 71 characters (the whole
//            strings stay in the JAM message and are written back unless the pass
//            changed the field); the subject of a file attach or request is the list
//            of its file subfields, as FTS-0001 keeps it; date_time from the date
//            written ("DD Mon YY  HH:MM:SS"); net and node from the address
//            subfields; times_read, cost, reply_to (reply to) and next_reply (first
//            reply) when they fit 16 bits, else 0; attribute bits as in the table of
//            jam_message.cpp; fill zero.
//   text     the kludge lines first: INTL (whenever both addresses name their zone),
//            TOPT and FMPT for points, all three rebuilt from the address subfields;
//            MSGID, REPLY and PID from their subfields (or from a kludge subfield
//            holding such a line, where the message has no subfield of the kind); one
//            FLAGS line holding the FLAGS subfield, a FLAGS kludge subfield and the
//            flags of the attribute bits that FTS-0001 has no bit for (A/S, IMM, DIR,
//            TFS, KFS, CFM, LOK); the other kludge subfields and the time zone (TZUTC)
//            as kludge lines. Kludge subfields holding INTL, FMPT or TOPT, which the
//            format forbids, are not shown to the pass and are left as they are.
//            Then the text of .jdt; then SEEN-BY and PATH lines, and last the Via
//            lines, from kludge subfields beginning "Via" and from trace subfields
//            ("\x01Via <address> @YYYYMMDD.HHMMSS"), in stored order. A CR, LF or NUL
//            inside a subfield becomes a blank in its line, a NUL in the text a CR (as
//            the pass reads it). One NUL ends the text.
//
// Back (jam_from_fts): every part of the stored form that is as the way in made it
// keeps the JAM message's own bytes (a message the pass did not change comes back with
// the same subfields and text); a changed part is written the JAM way:
//   - INTL, FMPT and TOPT give the address subfields and are never stored as kludges;
//     without INTL the zone is the old address's, else the one given;
//   - MSGID, REPLY and PID their subfields; the flags of attribute bits their bits and
//     the other flags the FLAGS subfield (or the FLAGS kludge subfield it came from);
//   - the kludge lines that came from subfields go back to them wherever they stand;
//     new kludge lines at the head of the text (a DOMAIN line) become kludge subfields;
//   - a changed text is stored whole, with its Via lines: a Via line in a subfield is
//     lost when the packaged tosser packs the message, and one in the text arrives, so
//     the Via lines that came from subfields stay in the text with this system's own
//     after them, in the order they were added;
//   - attribute bits of the table follow the header, other JAM bits stay; a file
//     attach or request that lost its bit loses its file subfields.
// The header's net and node of a zone-gated message (the gate) are not kept: JAM
// stores only the addresses themselves, and the scanner routes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "msg/jam_format.hpp"
#include "msg/message.hpp"

namespace kesp {

// A stored message: the 190-byte header and what follows it in a "*.msg" file (the
// text with its kludge lines, ended by a NUL).
struct FtsMessage {
    MsgHeader header;
    std::string text;
};

FtsMessage fts_from_jam(const JamMessage& message);
// The message `written` back as JAM. `original` is the JAM message it was made from,
// or null for a new message (then marked netmail, with no subfields but its own);
// `zone` is the zone of its addresses when no INTL line and no old address names one.
JamMessage jam_from_fts(const FtsMessage& written, const JamMessage* original, std::uint16_t zone);

// The bytes of a "*.msg" file, and back (bytes shorter than a header give an empty one).
std::string fts_bytes(const FtsMessage& message);
FtsMessage fts_from_bytes(std::string_view bytes);

} // namespace kesp
