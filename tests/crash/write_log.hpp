// The write log of a recorded disk, and the crash states built from it.
//
// The recorder (recorder.cpp) serves a disk image as a file under FUSE; a loop device
// over that file carries an ext4 file system. Every request that reaches the file is
// appended to the log in the order it came: each write with its bytes, each range
// written with zeroes (a hole punched, a range zeroed), each cache flush (an fsync of
// the file, which is what the loop device makes of a flush request, and of the flush
// that follows a write the file system wanted on disk at once).
//
// The log: the magic "KESPWLOG", then one record per request.
//   OFFSET  SIZE    FIELD
//   0       1       kind: 'W' a write, 'Z' zeroes written, 'F' a cache flush
//   1       8       offset of the first byte on the disk (u64, little-endian; 0 for 'F')
//   9       8       length in bytes (u64, little-endian; 0 for 'F')
//   17      length  the bytes written ('W' only)
//
// A crash state is what the disk may hold after a power cut: everything written before
// some flush, and any subset of the writes between that flush and the next one (the
// disk's cache may have kept any of them, in any order). It is named by its flush
// point (the number of records before it: every write among them is on disk) and the
// records of the writes it keeps from the stretch after the point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kesp_crash {

constexpr char LOG_MAGIC[] = "KESPWLOG";
constexpr std::size_t LOG_MAGIC_SIZE = 8;
constexpr std::size_t RECORD_HEAD_SIZE = 17;

constexpr char RECORD_WRITE = 'W';
constexpr char RECORD_ZEROES = 'Z';
constexpr char RECORD_FLUSH = 'F';

struct Record {
    char kind = RECORD_FLUSH;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::size_t data = 0;   // where a write's bytes start in WriteLog::bytes
};

struct WriteLog {
    std::vector<Record> records;
    std::string bytes;      // the bytes of every write, one after the other
};

// The head of one record (and, for a write, its bytes), as the recorder appends it.
std::string record_bytes(char kind, std::uint64_t offset, std::uint64_t length, const void* data);
// Reads a whole log; false with `error` set when it is no log or ends inside a record.
bool read_write_log(const std::string& path, WriteLog& log, std::string& error);

struct CrashState {
    std::size_t point = 0;                // records before it, all on disk
    std::vector<std::size_t> kept;        // writes of the stretch after it, in log order
};

// The states worth trying, in log order: at each flush point (the start of the log,
// each flush, the end) the image as of that point (once, where writes came since the
// last such image), then each prefix of the stretch of writes after it that is not
// empty nor whole, then up to `samples` other subsets of the stretch, drawn with `seed`
// (all of them where there are no more). The whole stretch is the next point's image.
std::vector<CrashState> crash_states(const WriteLog& log, std::size_t samples, std::uint64_t seed);

// A state as one line, "POINT" or "POINT KEPT,KEPT,...", and back.
std::string state_text(const CrashState& state);
bool parse_state(const std::string& text, CrashState& state);

// Writes the image of `state` to `out`: a copy of `base` (its holes kept), every write
// before the state's point, then its kept writes, each in log order. False with `error`
// set when a file cannot be read or written or the state does not fit the log.
bool make_image(const std::string& base, const WriteLog& log, const CrashState& state, const std::string& out,
                std::string& error);

} // namespace kesp_crash
