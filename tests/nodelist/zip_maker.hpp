// ZIP archives for the tests of packed lists, written with libarchive.
#pragma once

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

#include "support/support.hpp"

namespace kesp_test {

// For a SYMLINK, `bytes` holds the path the link points to; for a FILE it holds the content.
struct Member {
    std::string name;
    std::string bytes;
    enum Kind { FILE, SYMLINK } kind = FILE;
};

// A ZIP archive of `members`, written with libarchive.
inline void write_zip(const std::string& path, const std::vector<Member>& members) {
    // The ASSERT_ macros leave by a plain return, which is why this function returns void. A
    // failure ends the writing here but not the calling test.
    archive* zip = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(zip), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK);
    for (const Member& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.name.c_str());
        archive_entry_set_perm(entry, 0644);
        // A fixed time keeps the entry's timestamp independent of when the test runs.
        archive_entry_set_mtime(entry, 1500000000, 0);
        if (member.kind == Member::SYMLINK) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, member.bytes.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size has to be set before the header is written. A link has no data of its own,
            // so it gets no size and skips the loop below.
            archive_entry_set_size(entry, static_cast<la_int64_t>(member.bytes.size()));
        }
        ASSERT_EQ(archive_write_header(zip, entry), ARCHIVE_OK) << archive_error_string(zip);
        if (member.kind == Member::FILE) {
            // Data goes out in pieces of at most 1 MiB: a member of 2.5 MiB takes two full pieces
            // and one of half a MiB, an empty one none.
            for (std::size_t at = 0; at < member.bytes.size(); at += 1 << 20) {
                const std::size_t piece = std::min<std::size_t>(1 << 20, member.bytes.size() - at);
                ASSERT_EQ(archive_write_data(zip, member.bytes.data() + at, piece), static_cast<la_ssize_t>(piece));
            }
        }
        archive_entry_free(entry);
    }
    ASSERT_EQ(archive_write_close(zip), ARCHIVE_OK);
    archive_write_free(zip);
}

// Says every member unpacks to `size` bytes: the uncompressed sizes of the local and
// central headers and of the data descriptors rewritten.
inline void state_size(const std::string& path, std::uint32_t size) {
    std::string bytes = kesp_test::read_file(path);
    // Offsets count from the start of the signature. In a data descriptor the signature, the CRC
    // and the compressed size take 4 bytes each, which puts the uncompressed size at 12.
    const struct { const char* signature; std::size_t offset; } fields[] = {
        {"PK\x03\x04", 22}, {"PK\x01\x02", 24}, {"PK\x07\x08", 12}};
    // A field that would run past the end of the file is left alone, so the archive keeps its
    // length.
    for (const auto& field : fields)
        for (std::size_t at = bytes.find(field.signature); at != std::string::npos;
             at = bytes.find(field.signature, at + 4))
            if (at + field.offset + 4 <= bytes.size()) kesp_test::put_u32(bytes, at + field.offset, size);
    kesp_test::write_file(path, bytes);
}

} // namespace kesp_test
