// Small lists whose first line states their CRC, for the tests of nodediffs and of the
// list folder.
#pragma once

#include <cstdio>
#include <string>

#include "nodelist/listcrc.hpp"

namespace kesp {

// A list of `body` (lines ending CR LF) under a first line dated May `day`, 2014, day
// 1`day`, that states the CRC of `body`; it ends with a Ctrl-Z.
inline std::string list_of(const std::string& day, const std::string& body) {
    const unsigned crc = crc16_update(0, reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    char first[96];
    std::snprintf(first, sizeof first, ";A Test Nodelist for Friday, May %s, 2014 -- Day number 1%s : %05u\r\n",
                  day.c_str(), day.c_str(), crc);
    return first + body + "\x1a";
}

// The first line of a list, its line end included.
inline std::string first_line(const std::string& list) { return list.substr(0, list.find('\n') + 1); }

} // namespace kesp
