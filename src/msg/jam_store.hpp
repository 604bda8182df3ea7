// A JAM message base as the store of the netmail pass (msg/store.hpp): the area kesp.cfg
// names with jampath. Each message is read by number and laid out as the stored
// message the pass works on (msg/jam_message.hpp), and what the pass makes of it is
// written back the JAM way (msg/jam_base.hpp).
//
//   start_pass       the base opened for writing (its files plain files with one name
//                    each), a unit a stopped run left pending finished, Kesp's position
//                    read ("<base>.kesp"); a base that does not exist yet holds no mail
//   list_new         every message numbered above the position (every message in
//                    reprocess mode), in number order; messages without header are not
//                    listed, deleted ones are passed over when read
//   read             the message as the stored form: the lock bit is the read-only
//                    attribute of a stored message (MF_READ_ONLY); a damaged message is
//                    corrupt, with the base and its number named
//   finish_handling  the rewrite alone goes through jam_rewrite_message; a handling
//                    with new messages or a bad-mail copy is one unit of writes
//                    (jam_commit_unit); the bad-mail copy is a "*.msg" file of the
//                    bad-mail folder, numbered once the message is handled
//   end_pass         the position moved to the last message listed (and past the
//                    messages the pass added right after it), or to just below the
//                    first one that had to wait
//
// Sharing: the base's lock is taken for each message's writes only, never for the
// pass. A message whose writes find the lock held by another program, or the message
// changed since it was read, is left as it was and waits for the next run: the pass
// logs it and goes on (left_for_next_run).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "msg/jam_base.hpp"
#include "msg/msgwrite.hpp"
#include "msg/store.hpp"

namespace kesp {

struct JamStore final : MessageStore {
    // The base (its DOS path without extension) and the bad-mail folder, as configured.
    explicit JamStore(std::string base_path, std::optional<std::string> bad_mail_folder = std::nullopt);
    ~JamStore() override;

    PassStart start_pass(std::string& report) override;
    bool list_new(std::vector<MsgEntry>& entries, std::uint16_t& passed_over, std::string& report) override;
    ReadOutcome read(Message& m, std::string& report) override;
    void leave_alone(const Message& m) override;
    void begin_handling(const Message& m) override;
    CopyOutcome copy_to_bad_mail(const Message& m, int& folder_error) override;
    bool open_new_message(const Message& m) override;
    bool add_message(const ComposedMessage& composed) override;
    bool rewrite(const Message& m, const ComposedMessage& composed, bool read_only) override;
    bool finish_handling(const Message& m, std::string& report) override;
    bool left_for_next_run(std::string& note) override;
    bool end_pass(bool complete, std::string& report) override;

    std::string base_path;
    std::optional<std::string> bad_mail_path;
    JamBase base;
    std::uint32_t position = 0;                // as the pass found it
    std::uint32_t last_listed = 0;             // the highest number listed
    std::optional<std::uint32_t> first_waiting;   // the first message left for the next run
    std::set<std::uint32_t> own_added;         // the numbers of the messages this pass added
    std::uint32_t next_badmail_number = 1;

    // The message in hand and its handling.
    JamRead in_hand;
    MessageHandling handling;                  // the bad-mail copy's temporary file
    std::optional<JamMessage> changed;         // the rewrite
    std::vector<JamMessage> added;             // the new messages
    std::string waiting_note;                  // why the message waits, or ""

private:
    JamResult finish_pending(std::string& report);
    std::string bad_mail_temp() const;
};

// The name of the bad-mail copy's temporary file in the bad-mail folder, for the base
// `base_path`: "<base name>.kesp-jam-badmail".
std::string jam_bad_mail_temp_name(const std::string& base_path);
// The file beside the base that a lock of the whole node's pass would take:
// "<base>.kesp-lock" (a DOS path).
std::string jam_pass_lock_file(const std::string& base_path);

} // namespace kesp
