// Node lookup as the netmail pass asks it: the nodelist's search of the node index,
// with a failure of the index ending the run.
#pragma once

#include <optional>
#include <string>

#include "config/settings.hpp"
#include "nodelist/node_index.hpp"

namespace kesp {

// The node's record (valid until the next successful lookup), or nullptr when the node
// is not listed; the point of `address` plays no part. An index that can be neither
// opened nor searched ends the run: "find_node: can't open: %s" or "find_node: damaged
// index: %s" in the error box and the log.
const NodeRecord* find_node(const NetAddress& address);
// The domain of the statement whose list held the node; none when the node is not
// listed or that statement has no domain.
std::optional<std::string> node_domain(const NetAddress& address);

} // namespace kesp
