// Origin and destination resolution, and the lookups the checks and returns share.
#pragma once

#include <optional>
#include <string>

#include "config/settings.hpp"
#include "msg/message.hpp"
#include "nodelist/lookup.hpp"

namespace kesp {

void resolve_addresses(MsgEntry& entry);
// The own aka for mail to `address` (index into settings.akas); also sets
// message.via_entry to the same index.
std::size_t choose_aka(const NetAddress& address);
// The aka at `index` of settings.akas; an all-zero address when there is none.
const NetAddress& aka_at(std::size_t index);
bool in_allow_list(const NetAddress& address);
bool in_address_list(const AddrPatternList& list, const NetAddress& address);
bool is_pointnet(const NetAddress& address);
bool match_by_name(MsgEntry& entry, const std::string& user, NetAddress& address);
std::optional<std::string> node_sysop_name(const NodeRecord& record);
bool sysop_matches(const std::string& user, const NodeRecord& record);
bool user_known(const std::string& name);

} // namespace kesp
