// The two steps of kesplink (see kesplink.hpp), on the netmail folder of the
// configuration loaded.
#pragma once

#include <string>

namespace kesp {

// Tossed mail becomes unsent mail; the exit code (kesplink.hpp).
int kesplink_take();
// What kesp passed on goes to `outbound_folder`; the exit code (kesplink.hpp).
int kesplink_hand(const std::string& outbound_folder);
// The same two steps on the JAM netmail area of jampath (kesplink/jam_cycle.cpp).
int kesplink_take_jam();
int kesplink_hand_jam(const std::string& outbound_folder);

} // namespace kesp
