// The netmail folder as the store of the netmail pass (msg/store.hpp): one FTS-0001
// stored message per numbered "*.msg" file (msg/message.hpp has the layout), the marker
// file kesp.mrk whose time says which messages are new, and new messages as new
// numbered files. Its operations are defined by concern:
//
//   scan.cpp      the folder during a pass: its one listing, the marker, the next free
//                 numbers, the files an interrupted run left (start_pass, list_new,
//                 end_pass)
//   msgread.cpp   a message file read into a Message (read, leave_alone)
//   msgwrite.cpp  one message's handling, from its first new file to its rewrite, in
//                 the order a power loss cannot break (begin_handling to
//                 finish_handling)
//
// One store serves one pass; it holds the message in hand open and locked from read
// to leave_alone or finish_handling.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/files.hpp"
#include "msg/msgwrite.hpp"
#include "msg/scan.hpp"
#include "msg/store.hpp"

namespace kesp {

struct FolderStore final : MessageStore {
    // The netmail folder and the bad-mail folder, when there is one, as configured.
    explicit FolderStore(std::string netmail_folder, std::optional<std::string> bad_mail_folder = std::nullopt);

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
    bool end_pass(bool complete, std::string& report) override;

    std::string netmail_path;
    std::optional<std::string> bad_mail_path;
    // The next free message numbers of the two folders: set when the pass starts, and
    // raised past every number a file of this run takes there.
    std::uint32_t next_netmail_number = 1;
    std::uint32_t next_badmail_number = 1;
    // The netmail folder during the pass, and the next marker made in it.
    FolderListing listing;
    bool marker_started = false;
    std::string marker_failure;   // why the next marker could not be made or put in place
    // The message in hand: its file, open for reading and writing and locked for us
    // alone, and its size as the open found it.
    HostFile file;
    std::int64_t file_size = -1;
    // The handling of the message in hand.
    MessageHandling handling;

private:
    // The numbered message files of the listing that read may open (scan.cpp).
    std::vector<DirEntry> message_files();
    // The temporary files an interrupted run left in the two folders (scan.cpp).
    void finish_interrupted_files();
    // Keeps the listing in step with a file the pass put into the folder or took away.
    void relist_file(const std::string& dos_path);
    bool start_marker();
    bool renew_marker();
    void drop_new_marker();
    std::string marker_path() const;
    std::string new_marker_path() const;
};

} // namespace kesp
