// The import of the mailer's and the bulletin board's configuration: fd.sys, CONFIG.RA.
//
// fd.sys, read as one block of 14699 bytes (numbers u16 little-endian):
//   offset size            content
//   9477   text, NUL-term  the mailer's netmail folder
//   9976   11 x 8          own addresses: zone, net, node, point (zone 0 = empty slot)
//   10069  10 x 45         user names, NUL-terminated (first byte 0 = empty slot)
//   10527  20 x 6          zone-match table: zone, net, aka index (zone 0 = empty)
// CONFIG.RA: at offset 995 a length byte (low 7 bits count) and that many characters,
// the folder of USERS.BBS. A file too short to hold the text counts as unavailable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kesp {

constexpr std::size_t FD_SYS_SIZE = 14699;

// Finds and reads fd.sys (FD, else the current directory, else PATH) into settings;
// nothing when there is none. A name that cannot be opened (no plain file, a link to
// nothing): "Can't open: %s (%s)" with the reason; a short file: "Read error on %s";
// either way no FrontDoor data.
void fdcfg();
// The non-empty slots of the fd.sys block, in slot order.
void add_akas(const std::vector<std::uint8_t>& block);
void add_match(const std::vector<std::uint8_t>& block);
void add_users(const std::vector<std::uint8_t>& block);
// users_bbs_path from CONFIG.RA in ra_path; when that cannot be read: the box "RA
// configuration file %s unavailable" (with the reason in brackets when the name is there
// but could not be opened), ra_path cleared, and the run goes on.
void read_ra_config();

} // namespace kesp
