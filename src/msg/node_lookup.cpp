// Node lookup as the netmail pass asks it.
#include "msg/node_lookup.hpp"

#include "output/output.hpp"

namespace kesp {

const NodeRecord* find_node(const NetAddress& address) {
    const NodeSearch search = search_node(address);
    if (search.error) {
        // Passed through "%s" so that a percent sign in the text is not read as a format.
        if (!search.error.first_box.empty()) show_error("%s", search.error.first_box.c_str());
        fail_run(search.error.logged ? FAIL_LOGGED : FAIL_UNLOGGED, "%s", search.error.text.c_str());
    }
    // A search without an error can still carry a box text; it is shown and the result, even
    // nullptr, is returned.
    if (!search.engine_box.empty()) show_error("%s", search.engine_box.c_str());
    return search.record;
}

std::optional<std::string> node_domain(const NetAddress& address) {
    const NodeRecord* record = find_node(address);
    if (!record) return std::nullopt;
    // Read at once, before another lookup can invalidate the record.
    return list_domain(record->list_index);
}

} // namespace kesp
