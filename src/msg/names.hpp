// Names: the user file of the bulletin board and the sysop names of the node lists.
#pragma once

#include <optional>
#include <string>

#include "msg/message.hpp"
#include "msg/node_lookup.hpp"

namespace kesp {

// The zone of `address` (net and node known) found by its sysop's name `user`: the
// zones of the akas first, then 1 to 255; sets address.zone and logs when one matches.
bool match_by_name(const MsgEntry& entry, const std::string& user, NetAddress& address);
// The sysop name of the list line of `record`, read back from its list file, or none.
std::optional<std::string> node_sysop_name(const NodeRecord& record);
bool sysop_matches(const std::string& user, const NodeRecord& record);
// Whether `name` is a user of the bulletin board (USERS.BBS).
bool user_known(const std::string& name);

} // namespace kesp
