// The write log and the crash states built from it (see write_log.hpp).
#include "write_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>

#include "host/bytes.hpp"

namespace kesp_crash {

namespace {

// The low half goes first, as the log's little-endian fields need. get_u64 joins the halves in the
// same order, so the two must change together.
void put_u64(std::uint8_t* p, std::uint64_t value) {
    kesp::put_u32(p, static_cast<std::uint32_t>(value));
    kesp::put_u32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

std::uint64_t get_u64(const std::uint8_t* p) {
    return kesp::get_u32(p) | (static_cast<std::uint64_t>(kesp::get_u32(p + 4)) << 32);
}

bool is_write(const Record& record) { return record.kind == RECORD_WRITE || record.kind == RECORD_ZEROES; }

// The flush points of the log: its start, the record after each flush, its end.
std::vector<std::size_t> flush_points(const WriteLog& log) {
    std::vector<std::size_t> points{0};
    for (std::size_t i = 0; i < log.records.size(); ++i)
        if (log.records[i].kind == RECORD_FLUSH && points.back() != i + 1) points.push_back(i + 1);
    // A log that ends in a flush has its end as a point already, and an empty log has just point
    // 0. For "W F F W" the points are 0, 2, 3 and 4.
    if (points.back() != log.records.size()) points.push_back(log.records.size());
    return points;
}

// The subsets of an n-write stretch as bit masks over its writes.
using Subset = std::vector<bool>;

// True when no kept write follows one left out: 110 passes, 101 does not. The empty and the whole
// subset pass too, so other_subsets drops them by this same test.
bool is_prefix(const Subset& subset) {
    auto first_out = std::find(subset.begin(), subset.end(), false);
    return std::find(first_out, subset.end(), true) == subset.end();
}

// A stretch's own generator: the same seed draws the same subsets for a stretch
// whatever the other stretches of the log are.
std::mt19937_64 stretch_generator(std::uint64_t seed, std::size_t point) {
    // Seed and point go in as 32-bit halves because a seed_seq keeps only 32 bits of each value.
    std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                           static_cast<std::uint32_t>(point), static_cast<std::uint32_t>(point >> 32)};
    return std::mt19937_64(sequence);
}

// The subsets of the stretch other than the empty one, the whole one and its prefixes:
// all of them where there are at most `samples`, else `samples` distinct ones drawn.
std::vector<Subset> other_subsets(std::size_t n, std::size_t samples, std::uint64_t seed, std::size_t point) {
    std::vector<Subset> found;
    if (n < 2 || samples == 0) return found;
    // A stretch of n writes has 2^n subsets, of which n + 1 are prefixes (lengths 0 to n). For n =
    // 3 that leaves 8 - 3 - 1 = 4. Testing n < 20 first keeps the shift in range and the
    // enumeration short.
    if (n < 20 && (std::size_t{1} << n) - n - 1 <= samples) {
        // Bit i of the mask stands for write i; the bounds skip the empty and the whole subset.
        // For n = 3 the masks run from 1 to 6, and 1 and 3 fall out as prefixes, leaving {1}, {2},
        // {0,2} and {1,2}.
        for (std::size_t mask = 1; mask + 1 < (std::size_t{1} << n); ++mask) {
            Subset subset(n);
            for (std::size_t i = 0; i < n; ++i) subset[i] = (mask >> i) & 1;
            if (!is_prefix(subset)) found.push_back(subset);
        }
        return found;
    }
    std::mt19937_64 generator = stretch_generator(seed, point);
    std::set<Subset> drawn;
    // Prefixes and repeats use up tries as well, so the limit ends the loop even when new subsets
    // are hard to hit; the result may then hold fewer than `samples`.
    for (std::size_t tries = 0; found.size() < samples && tries < samples * 20; ++tries) {
        Subset subset(n);
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // One draw serves 64 writes: a stretch of 70 takes a second word for writes 64 to 69.
            if (i % 64 == 0) bits = generator();
            subset[i] = (bits >> (i % 64)) & 1;
        }
        if (is_prefix(subset) || !drawn.insert(subset).second) continue;   // a prefix, or again
        found.push_back(subset);
    }
    return found;
}

// Returns false so that a failing caller can set the error and return in one statement. The text
// comes from errno, so call it before anything else can change that.
bool system_error(std::string& error, const std::string& what) {
    error = what + ": " + std::strerror(errno);
    return false;
}

// Writes `length` bytes at `offset`: `data`, or zeroes when it is null.
bool write_at(int fd, std::uint64_t offset, std::uint64_t length, const char* data) {
    static const std::string zeroes(1 << 16, '\0');
    while (length > 0) {
        // Zeroes go out in pieces of at most 64 KiB from one shared buffer, so a zeroed range of 1
        // MiB takes at least 16 writes.
        std::size_t part = data ? static_cast<std::size_t>(length)
                                : static_cast<std::size_t>(std::min<std::uint64_t>(length, zeroes.size()));
        ssize_t n = ::pwrite(fd, data ? data : zeroes.data(), part, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. Only
        // real data moves forward; the zero buffer is used from its start each time.
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
        if (data) data += n;
    }
    return true;
}

// A copy of the file `from` in `to`, holes left as holes.
bool copy_sparse(int from, int to, std::string& error) {
    struct stat st;
    if (::fstat(from, &st) != 0) return system_error(error, "base image");
    // Cutting to nothing and then growing to the full size makes the whole image one hole. Only
    // the data ranges need copying after that, and a hole at the end needs no work.
    if (::ftruncate(to, 0) != 0 || ::ftruncate(to, st.st_size) != 0) return system_error(error, "image");
    off_t at = 0;
    while (at < st.st_size) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;   // only a hole is left
            return system_error(error, "base image");
        }
        // The end of the file counts as a hole, so this also finds the end of the last data range.
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0) return system_error(error, "base image");
        off_t in = data, out = data;
        while (in < hole) {
            // The call moves `in` and `out` on by what it copied, so a short copy resumes at the
            // right place and the file positions that lseek moves do not matter.
            ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(hole - in), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return system_error(error, "image copy");
        }
        at = hole;
    }
    return true;
}

} // namespace

std::string record_bytes(char kind, std::uint64_t offset, std::uint64_t length, const void* data) {
    std::uint8_t head[RECORD_HEAD_SIZE];
    head[0] = static_cast<std::uint8_t>(kind);
    put_u64(head + 1, offset);
    put_u64(head + 9, length);
    std::string bytes(reinterpret_cast<const char*>(head), RECORD_HEAD_SIZE);
    // `data` is read for a write only, so flushes and zeroes may pass null.
    if (kind == RECORD_WRITE) bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
    return bytes;
}

bool read_write_log(const std::string& path, WriteLog& log, std::string& error) {
    // The caller's old log is dropped at once. After a failure the log may hold the records read
    // before the bad one, so its contents count only when true is returned.
    log = WriteLog{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": can't open";
        return false;
    }
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file shorter than the magic compares unequal and is refused here; the magic alone is a
    // valid log with no records.
    if (all.compare(0, LOG_MAGIC_SIZE, LOG_MAGIC) != 0) {
        error = path + ": not a write log";
        return false;
    }
    std::size_t at = LOG_MAGIC_SIZE;
    while (at < all.size()) {
        if (all.size() - at < RECORD_HEAD_SIZE) {
            error = path + ": ends inside a record at byte " + std::to_string(at);
            return false;
        }
        const auto* head = reinterpret_cast<const std::uint8_t*>(all.data() + at);
        Record record{static_cast<char>(head[0]), get_u64(head + 1), get_u64(head + 9), 0};
        at += RECORD_HEAD_SIZE;
        if (record.kind != RECORD_WRITE && record.kind != RECORD_ZEROES && record.kind != RECORD_FLUSH) {
            error = path + ": unknown record kind at byte " + std::to_string(at - RECORD_HEAD_SIZE);
            return false;
        }
        if (record.kind == RECORD_WRITE) {
            // Comparing with the bytes left, instead of adding `length` to `at`, keeps a huge
            // length field from wrapping round. The error names the record's start, hence the head
            // size taken off again.
            if (all.size() - at < record.length) {
                error = path + ": ends inside a record at byte " + std::to_string(at - RECORD_HEAD_SIZE);
                return false;
            }
            // An offset, not a pointer, because `bytes` may move in memory as it grows.
            record.data = log.bytes.size();
            log.bytes.append(all, at, static_cast<std::size_t>(record.length));
            at += static_cast<std::size_t>(record.length);
        }
        log.records.push_back(record);
    }
    return true;
}

std::vector<CrashState> crash_states(const WriteLog& log, std::size_t samples, std::uint64_t seed) {
    std::vector<CrashState> states;
    const std::vector<std::size_t> points = flush_points(log);
    std::size_t writes_before = 0;
    // No count of writes equals this start value, so point 0 gets its image even in an empty log.
    std::size_t last_image = static_cast<std::size_t>(-1);   // writes in the last point image
    for (std::size_t p = 0; p < points.size(); ++p) {
        const std::size_t point = points[p];
        // For "F F W F F" the points are 0, 1, 2, 4 and 5 with 0, 0, 0, 1 and 1 writes before
        // them, so only 0 and 4 give an image.
        if (writes_before != last_image) {
            states.push_back(CrashState{point, {}});
            last_image = writes_before;
        }
        if (p + 1 == points.size()) break;
        std::vector<std::size_t> stretch;
        // The stretch holds record numbers, which is what `kept` needs; the subsets below hold
        // positions in the stretch and are turned into record numbers through it.
        for (std::size_t r = point; r < points[p + 1]; ++r)
            if (is_write(log.records[r])) stretch.push_back(r);
        for (std::size_t k = 1; k < stretch.size(); ++k)
            states.push_back(CrashState{point, std::vector<std::size_t>(stretch.begin(), stretch.begin() + k)});
        for (const Subset& subset : other_subsets(stretch.size(), samples, seed, point)) {
            CrashState state{point, {}};
            for (std::size_t i = 0; i < stretch.size(); ++i)
                if (subset[i]) state.kept.push_back(stretch[i]);
            states.push_back(state);
        }
        writes_before += stretch.size();
    }
    return states;
}

std::string state_text(const CrashState& state) {
    std::string text = std::to_string(state.point);
    for (std::size_t i = 0; i < state.kept.size(); ++i) text += (i == 0 ? " " : ",") + std::to_string(state.kept[i]);
    return text;
}

bool parse_state(const std::string& text, CrashState& state) {
    state = CrashState{};
    std::istringstream in(text);
    std::string kept;
    if (!(in >> state.point)) return false;
    if (in >> kept) {
        // getline yields no empty part after a last comma, so "12 13," has to be refused here.
        if (kept.back() == ',') return false;
        std::istringstream parts(kept);
        std::string part;
        while (std::getline(parts, part, ',')) {
            // Digits only: stoul alone would accept a sign and read "1a" as 1. Order and repeats
            // are left for make_image to check, as they need no log here but do there.
            if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return false;
            state.kept.push_back(std::stoul(part));
        }
    }
    std::string rest;
    return !(in >> rest);
}

// The state is checked before any file is opened, so one that does not fit leaves `out` untouched.
// `base` and `out` must be different files, since opening `out` empties it.
bool make_image(const std::string& base, const WriteLog& log, const CrashState& state, const std::string& out,
                std::string& error) {
    // The kept writes: in log order, after the point and before the next flush.
    std::size_t previous = state.point;
    for (std::size_t i = 0; i < state.kept.size(); ++i) {
        const std::size_t r = state.kept[i];
        bool fits = r < log.records.size() && r >= previous && (i == 0 || r > state.kept[i - 1]) &&
                    is_write(log.records[r]);
        // Scanning on from the previous kept write covers each gap once. A flush in between means
        // that the write belongs to a later stretch.
        for (std::size_t between = previous; fits && between < r; ++between)
            fits = log.records[between].kind != RECORD_FLUSH;
        if (!fits) {
            error = "state \"" + state_text(state) + "\" does not fit the log";
            return false;
        }
        previous = r;
    }
    // A point equal to the number of records is the end of the log and is allowed. This catches a
    // state with no kept writes, which the loop above does not look at.
    if (state.point > log.records.size()) {
        error = "state \"" + state_text(state) + "\" lies beyond the log";
        return false;
    }
    int from = ::open(base.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return system_error(error, base);
    int to = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (to < 0) {
        ::close(from);
        return system_error(error, out);
    }
    bool done = copy_sparse(from, to, error);
    ::close(from);
    auto apply = [&](std::size_t r) {
        const Record& record = log.records[r];
        // Flushes change no bytes; true lets the loop go on.
        if (!is_write(record)) return true;
        const char* data = record.kind == RECORD_WRITE ? log.bytes.data() + record.data : nullptr;
        return write_at(to, record.offset, record.length, data) || system_error(error, out);
    };
    // Order decides overlaps: with "BB" written at 2 by record 2 and "C" at 3 by record 4, keeping
    // both leaves "BC".
    for (std::size_t r = 0; done && r < state.point; ++r) done = apply(r);
    for (std::size_t i = 0; done && i < state.kept.size(); ++i) done = apply(state.kept[i]);
    // `out` is closed on every path from here, but a failed close is reported only if all went
    // well before, so that the first error text stays.
    if (::close(to) != 0 && done) return system_error(error, out);
    return done;
}

} // namespace kesp_crash
