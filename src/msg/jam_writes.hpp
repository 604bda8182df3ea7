// The writes of a JAM base as jam_base.cpp and jam_commit.cpp make them: the base's
// lock held for one write, the steps of a write with what undoes each, the CRCs the
// format defines, and the checks of the mod counter. Only for the jam_* files.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/files.hpp"
#include "host/system.hpp"
#include "msg/jam_base.hpp"
#include "msg/jam_format.hpp"

namespace kesp::jam_writes {


inline const std::uint8_t* as_bytes(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

inline std::string message_error(const JamBase& base, std::uint32_t number, const std::string& detail) {
    return base.name + ": message " + std::to_string(number) + ": " + detail;
}

inline std::string system_error(const JamBase& base, const char* what) {
    const int error = errno;
    return base.name + ": " + what + ": " + (error != 0 ? std::strerror(error) : "failed");
}

// Reads exactly `size` bytes at `offset` into `out`; false when fewer came.
inline bool read_exactly(HostFile& file, std::string& out, std::size_t size, std::int64_t offset) {
    out.resize(size);
    const long got = file_read_at(file, out.data(), size, offset);
    if (got < 0) return false;
    out.resize(static_cast<std::size_t>(got));
    return static_cast<std::size_t>(got) == size;
}

// Every value the mod counter went through while only this program wrote: a message
// read under one of them is still as it was read.
inline bool counter_still_valid(const JamBase& base, std::uint32_t read_under) {
    const std::uint32_t now = base.header.mod_counter;
    if (now == read_under) return true;
    return base.own_run && now == base.own_to &&
           static_cast<std::uint32_t>(read_under - base.own_from) <= static_cast<std::uint32_t>(base.own_to - base.own_from);
}

inline void note_own_write(JamBase& base, std::uint32_t before) {
    if (!(base.own_run && base.own_to == before)) {
        base.own_run = true;
        base.own_from = before;
    }
    base.own_to = static_cast<std::uint32_t>(before + 1);
}

// The steps of one write, each with what undoes it, undone in reverse when a later
// step fails.
class Writes {
public:
    explicit Writes(JamBase& base) : base_(base) {}

    // Writes `bytes` at `offset`; its old bytes (`old`, as long) are written back on undo.
    bool overwrite(HostFile& file, std::int64_t offset, const std::string& bytes, const std::string& old) {
        undo_.push_back({&file, offset, old, -1});
        return file_write_at(file, bytes.data(), bytes.size(), offset);
    }
    // Appends `bytes` to a file of `size` bytes; cut back to `size` on undo.
    bool append(HostFile& file, std::int64_t size, const std::string& bytes) {
        undo_.push_back({&file, 0, std::string(), size});
        return file_write_at(file, bytes.data(), bytes.size(), size);
    }
    bool sync(HostFile& file) { return file_sync(file); }
    // Undoes every step in reverse, and gives the failure's text.
    std::string fail(const char* what) {
        const int error = errno;
        std::string text = system_error(base_, what);
        // An overwrite that cannot be put back (the disk refuses every write) may point
        // at bytes appended before it: those stay, and so does everything done before
        // it, so that no header is left pointing past the end of a file. The message
        // is then either as it was or as written, whole.
        for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) {
            const bool undone = step->old_size >= 0
                                    ? file_truncate(*step->file, step->old_size)
                                    : file_write_at(*step->file, step->old.data(), step->old.size(), step->offset) &&
                                          file_sync(*step->file);
            if (!undone) break;
        }
        errno = error;
        return text;
    }

private:
    struct Undo {
        HostFile* file;
        std::int64_t offset;
        std::string old;
        std::int64_t old_size;   // -1: overwritten bytes, else the size to cut back to
    };
    JamBase& base_;
    std::vector<Undo> undo_;
};

// The base's lock, held for one write, and the termination signals held with it.
class BaseLock {
public:
    explicit BaseLock(JamBase& base) : base_(base) {
        result_ = base.writable ? file_lock_range(base.jhr, 0, 1) : RANGE_FAILED;
        if (result_ == RANGE_LOCKED) hold_signals();
    }
    ~BaseLock() {
        if (result_ != RANGE_LOCKED) return;
        static_cast<void>(file_unlock_range(base_.jhr, 0, 1));
        release_signals();
    }
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;
    RangeLock result() const { return result_; }

private:
    JamBase& base_;
    RangeLock result_;
};

// Takes the lock and re-reads the base header: JAM_OK with the lock held, or why not.
inline JamResult lock_and_reread(JamBase& base, BaseLock& lock, std::string& error) {
    if (!base.writable) {
        error = base.name + ": opened for reading only";
        return JAM_FAILED;
    }
    if (lock.result() == RANGE_BUSY) {
        error = base.name + ": locked by another program";
        return JAM_LOCKED;
    }
    if (lock.result() == RANGE_FAILED) {
        error = system_error(base, "can't lock");
        return JAM_FAILED;
    }
    return jam_read_base_header(base, error);
}

inline std::string trimmed(const std::string& text) {
    std::size_t from = text.find_first_not_of(" \t\r\n");
    if (from == std::string::npos) return std::string();
    std::size_t to = text.find_last_not_of(" \t\r\n");
    return text.substr(from, to - from + 1);
}

// The CRC fields of a header as the format defines them, computed here.
inline void set_crcs(JamFixedHeader& header, const std::vector<JamSubfield>& subfields) {
    const JamSubfield* msgid = find_subfield(subfields, JAM_SF_MSGID);
    const JamSubfield* reply = find_subfield(subfields, JAM_SF_REPLY);
    header.msgid_crc = msgid ? jam_crc(trimmed(msgid->data)) : JAM_NONE;
    header.reply_crc = reply ? jam_crc(trimmed(reply->data)) : JAM_NONE;
}

inline std::uint32_t receiver_crc(const std::vector<JamSubfield>& subfields) {
    const JamSubfield* receiver = find_subfield(subfields, JAM_SF_RECEIVER);
    return jam_crc(receiver ? receiver->data : std::string());
}

// The mod counter and the active count, bytes 8-15 of the base header.
inline std::string counts_bytes(std::uint32_t mod_counter, std::uint32_t active) {
    JamBaseHeader header;
    header.mod_counter = mod_counter;
    header.active_msgs = active;
    return build_base_header(header).substr(JBH_MOD_COUNTER, 8);
}

inline bool active(const JamFixedHeader& header) { return !(header.attribute & JAM_ATTR_DELETED); }

// Whether `more` bytes at the end of a file of `size` would reach offsets that the
// format's 32-bit fields cannot hold.
inline bool past_offsets(std::int64_t size, std::size_t more) {
    return static_cast<std::uint64_t>(size) + more > 0xFFFFFFFFull;
}


} // namespace kesp::jam_writes
