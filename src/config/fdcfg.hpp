// Loading the configuration: fd.sys import, kesp.cfg, the final checks, CONFIG.RA.
//
// fd.sys, read as one block of 14699 bytes (numbers u16 little-endian):
//   offset size            content
//   9477   text, NUL-term  the mailer's netmail folder
//   9976   11 x 8          own addresses: zone, net, node, point (zone 0 = empty slot)
//   10069  10 x 45         user names, NUL-terminated (first byte 0 = empty slot)
//   10527  20 x 6          zone-match table: zone, net, aka index (zone 0 = empty)
// CONFIG.RA: at offset 995 a length byte (low 7 bits count) and that many characters,
// the folder of USERS.BBS.
#pragma once

#include <cstdint>
#include <vector>

namespace kesp {

constexpr std::size_t FD_SYS_SIZE = 14699;

void load_config();
void fdcfg();
void add_akas(const std::vector<std::uint8_t>& block);
void add_match(const std::vector<std::uint8_t>& block);
void add_users(const std::vector<std::uint8_t>& block);

} // namespace kesp
