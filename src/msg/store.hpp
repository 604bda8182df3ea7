// The store of a netmail area: where the netmail pass finds its messages and puts back
// what it made of them. The pass (process_net) talks to the area only through this
// interface. Its first implementation is the netmail folder of FTS-0001 "*.msg" files
// (msg/folder_store.hpp); a message base keeps its messages otherwise, and turns each
// into the same Message (the stored-message header and a text with its kludge lines)
// and back.
//
// One pass, as the store sees it:
//
//   start_pass         the area opened; the pass ends at once when it holds no message
//   list_new           the messages new since the last complete pass, in the order they
//                      are handled (leftovers of an interrupted run finished first)
//   per message:
//     read             the message into a Message, held for the pass alone; then either
//     leave_alone      it stays exactly as it was, or
//     begin_handling   its handling starts: one unit up to finish_handling, in which
//       copy_to_bad_mail   a copy of the message as read goes to the bad-mail folder,
//       open_new_message,  new messages (returns, warnings) are added to the area,
//         add_message
//       rewrite            the message itself takes its changes,
//     finish_handling  and all of it reaches the area, or none of it does
//   end_pass           the pass noted as complete (the next one takes only newer mail),
//                      or given up (the next one takes the same messages again)
//
// Failures: an operation that can fail returns false (or an outcome) and, where the
// pass must end the run, puts the text to show and log into `report`. Inside a
// handling a failed write only marks the handling failed; finish_handling reports it.
// The store itself never ends the run and never shows an error box for such a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msg/message.hpp"

namespace kesp {

// A message as the pass writes it: the header with every change, and its canonical
// text, laid out as
//
//   [0, kludge_end)          the held kludge lines (DOMAIN, INTL, TOPT, FMPT, MSGID,
//                            REPLY, PID, FLAGS), each "\x01...\r"
//   [kludge_end, body_end)   the warning text, if any, then the kept text pieces
//   [body_end, tail_end)     the tail lines, each "\r\x01...", if any
//   [tail_end, size)         this system's Via line "\r\x01Via Kesp..." and its date
//                            line ", Jun  1 1991 at 12:00\r"
//
// The text has no terminating NUL: a "*.msg" file adds one after it.
struct ComposedMessage {
    MsgHeader header;
    std::string text;
    std::size_t kludge_end = 0;
    std::size_t body_end = 0;
    std::size_t tail_end = 0;
};

enum PassStart {
    PASS_READY,     // messages to look at
    PASS_NO_MAIL,   // the area holds no message: no pass, the marker stays as it was
    PASS_FAILED,    // the area cannot be read: `report` says why, the run ends
};

enum ReadOutcome {
    READ_OK,        // header and text read, the text scanned (kludges cut out and parsed)
    READ_FAILED,    // the message cannot be had (held by another program, gone, ...):
                    // `report` says why, the run ends
    READ_CORRUPT,   // shorter than a header, or damaged (`report` may say how)
    READ_SENT,      // the header has the Sent bit: the text is not looked at
    READ_TOO_LONG,  // more text than the message buffer holds: it must be left alone
    READ_ERROR,     // the text could not be read
};

enum CopyOutcome {
    COPY_MADE,             // the copy is written (it gets its number with the handling)
    COPY_FOLDER_UNUSABLE,  // the bad-mail folder is missing or takes no files (errno in
                           // `folder_error`); the handling goes on without a copy
    COPY_FAILED,           // the copy could not be written (a full disk): the handling failed
};

struct MessageStore {
    virtual ~MessageStore() = default;

    // Opens the area for a pass. PASS_NO_MAIL when it holds no message at all.
    virtual PassStart start_pass(std::string& report) = 0;
    // The messages new since the last complete pass (every message in reprocess mode),
    // in the order to handle them; `passed_over` counts the older ones. The messages
    // the pass adds are never in the list. False (with `report`) when the list cannot
    // be had.
    virtual bool list_new(std::vector<MsgEntry>& entries, std::uint16_t& passed_over,
                          std::string& report) = 0;

    // Reads the message of `m.entry` into `m` (m.text set to the message buffer):
    // the header as stored (`header`; with READ_OK also with the Private bit set,
    // `header_as_read`, the addresses preset from it) and the text scanned. Unless
    // READ_FAILED, the message is then held for this pass alone until leave_alone or
    // finish_handling.
    virtual ReadOutcome read(Message& m, std::string& report) = 0;
    // Lets go of a message read and not handled: it stays exactly as it was.
    virtual void leave_alone(const Message& m) = 0;

    // Starts the handling of the message read into `m`.
    virtual void begin_handling(const Message& m) = 0;
    // The bad-mail copy of `m` as read (bad_mail_copy_bytes): always a "*.msg" file of
    // the bad-mail folder, whatever the store.
    virtual CopyOutcome copy_to_bad_mail(const Message& m, int& folder_error) = 0;
    // Makes room for a new message of the area, before it is composed (a return's or a
    // warning's MSGID serial is taken only for a message that can be stored). False
    // when there is none: the handling failed.
    virtual bool open_new_message(const Message& m) = 0;
    // Adds the new message opened last, as composed.
    virtual bool add_message(const ComposedMessage& composed) = 0;
    // The message in hand, rewritten as composed; `read_only` keeps a message the
    // mailer must not change (MF_READ_ONLY) locked for it.
    virtual bool rewrite(const Message& m, const ComposedMessage& composed, bool read_only) = 0;
    // Ends the handling: the new messages and the rewrite reach the area in an order
    // that leaves, whenever the run ends, the message either as it was with no new
    // message visible, or handled with each new message present once. False, with
    // `report`, when anything of it failed: the message is then as it was (read-only
    // again when it was), and the pass must end.
    virtual bool finish_handling(const Message& m, std::string& report) = 0;
    // After a finish_handling that returned true: whether the message was left as it
    // was instead, to wait for the next run (a message base whose lock another program
    // held, or that changed the message since it was read); `note` says why, for the
    // log. Nothing of the handling reached the area.
    virtual bool left_for_next_run(std::string& note) {
        static_cast<void>(note);
        return false;
    }

    // Ends the pass. `complete`: every message is done, and the next pass takes only
    // newer mail (false, with `report`, when that cannot be noted). Not complete: the
    // pass was given up, and the next one takes the same messages again.
    virtual bool end_pass(bool complete, std::string& report) = 0;
};

} // namespace kesp
