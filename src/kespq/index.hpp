// The compiled nodelist as kespq finds it.
#pragma once

namespace kesp {

// The list files of the statements located, as kesp does before it uses the index;
// false (reported) when the node index or the zone file is missing, so that nothing
// creates them. Notes on standard error when kesp would rebuild the index first.
bool prepare_node_index();

} // namespace kesp
