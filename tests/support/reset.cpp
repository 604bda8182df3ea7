#include "support/reset.hpp"

#include "btree/btree.hpp"
#include "config/kespcfg.hpp"
#include "driver/kesp.hpp"
#include "host/system.hpp"
#include "msg/netpass.hpp"
#include "nodelist/node_index.hpp"
#include "time/ctime.hpp"

namespace kesp_test {

void reset_all_state() {
    // The driver first, so that the log is closed before anything below goes; the
    // netmail module closes its message file and the nodelist module the node index
    // before the index engine closes whatever is still open; the host last, after
    // everything above it has given back what it held.
    kesp::reset_driver_state();
    kesp::reset_msg_state();
    kesp::reset_nodelist_state();
    kesp::reset_btree_state();
    kesp::reset_config_state();
    kesp::reset_time_state();
    kesp::reset_host_state();
}

} // namespace kesp_test
