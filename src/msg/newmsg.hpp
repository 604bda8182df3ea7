// A new message written on this system by its sysop (kesplink write): made into the
// Message the pass would hold for it, composed in the canonical layout through
// msg/compose.hpp, and stored in the *.msg folder.
//
// The message is laid out as kesp lays out every message it passes on, so that kesp's
// pass over it changes nothing but adds its Via line:
//   header      the names and the subject; the date as "DD Mon YY  HH:MM:SS", local
//               time; the nets and nodes of the two addresses (a point's boss); the
//               zone and point words in the fill bytes (msg/addrwords.hpp); Private and
//               the attributes asked for;
//   kludges     "\x01INTL <to> <from>\r" (zone:net/node each; kesp writes an INTL into
//               every message it handles), TOPT and FMPT for points, "\x01MSGID:
//               <from> <serial>\r" (the origin with the domain of its nodelist, the
//               serial from new_serial), "\x01PID: Kesp 1.44+\r", and a REPLY or FLAGS
//               line of the text in their places;
//   text        the text with its line ends made CRs, its trailing blanks and line
//               ends trimmed, and the kludge lines kesp reads cut out;
//   end         one NUL. No Via line: that is kesp's, and a message with it is left
//               alone by the pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/settings.hpp"
#include "msg/message.hpp"
#include "msg/store.hpp"

namespace kesp {

// The longest names and subject the header's fields hold (each field keeps its NUL).
constexpr std::size_t NAME_FIELD_LIMIT = 35;
constexpr std::size_t SUBJECT_FIELD_LIMIT = 71;

// The message as the sysop gives it.
struct NewMessage {
    std::string from_name;
    NetAddress from;
    std::string to_name;
    NetAddress to;
    std::string subject;
    std::uint16_t attribute = 0;   // the bits asked for; Private is always added
    std::string text;              // lines ending in LF, CR LF or CR
};

// The text with every line end (LF, CR LF) made a CR, as stored messages have it.
std::string stored_text(const std::string& text);

// `message` made into `m`, whose text is the message buffer lent to it (the stored text
// must fit into MESSAGE_BUFFER_SIZE bytes): the text scanned as the pass scans one,
// then the header and the kludge values above, the MSGID with `serial`.
void make_new_message(const NewMessage& message, std::uint32_t serial, Message& m);

// Stores a composed message as a new message of the *.msg folder `folder`: written
// whole under a name of its own that the "*.msg" search does not match
// (".kesplink-write-XXXXXXXX", created afresh), synced, then given the first free
// number from next_msg_number on without replacing any file (move_to_free_number),
// and the folder synced. Another store (a message base) would take the same composed
// message. The message's path, or nothing with `why` (the host path and the reason);
// nothing is left behind then. A folder that could not be synced after the message
// got its number leaves the message stored, with `why` set.
std::optional<std::string> store_in_msg_folder(const std::string& folder, const ComposedMessage& composed,
                                               std::string& why);

} // namespace kesp
