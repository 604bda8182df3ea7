// kespq ADDRESS...: what the compiled nodelist says about each address.
//
//   2:280/5: listed
//     flags    Down/Hold
//     list     C:\NODELIST\NODELIST.107 (statement 1, nodelist, domain fidonet)
//     offset   1234
//     line     Down,5,Some_BBS,Town,Jim_Node,-Unpublished-,300,XA
//     own aka  2:280/1
//
// A point of one of the system's own nodes is looked up as kesp's checks do when a
// pointlist is configured: by its point number alone (the compiled pointlist keeps
// its points under zone 65535, net 0, node = the point), and its node must be listed
// as well. Any other point (and without a pointlist an own point too) is listed when
// its node is, since kesp compares zone, net and node only. An address may carry "@domain" as the report writes it; the lookup
// goes by the numbers, and a domain other than that of the node's list is noted.
#include "kespq/address_report.hpp"

#include <cstdio>
#include <map>

#include "config/settings.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "kespq/index.hpp"
#include "kespq/kespq.hpp"
#include "kespq/text.hpp"
#include "msg/address_text.hpp"
#include "msg/akas.hpp"
#include "msg/display.hpp"
#include "nodelist/node_index.hpp"
#include "nodelist/ownaddr.hpp"
#include "output/output.hpp"

namespace kesp {
namespace {

constexpr std::size_t LINE_MAX = 255;

// The list files read so far, each opened once for the run (a file that could not be
// opened is not tried again).
std::map<std::string, HostFile> open_lists;

// The line of a list file that starts at `offset`, without its line end.
std::optional<std::string> list_line(const std::string& file, std::int32_t offset) {
    if (offset < 0) return std::nullopt;
    auto [place, added] = open_lists.try_emplace(file);
    HostFile& list = place->second;
    if (added) file_open(list, file, OPEN_READ, SHARE_DENY_NONE);
    if (!list.is_open()) return std::nullopt;
    char buffer[LINE_MAX];
    long got = file_read_at(list, buffer, sizeof buffer, offset);
    if (got < 0) return std::nullopt;
    std::string line(buffer, static_cast<std::size_t>(got));
    std::size_t end = line.find_first_of(std::string("\r\n\x1a\0", 4));
    if (end != std::string::npos) line.resize(end);
    return line;
}

// Whether a list line carries the number its key was made from: the node, or for a
// Zone, Region or Host line (node 0) the zone, region or net number.
bool line_names_record(const std::string& line, const NodeRecord& record) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) return true;   // entered with the previous line's key
    unsigned long number = 0;
    std::size_t at = comma + 1;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at)
        number = (number * 10 + static_cast<unsigned long>(line[at] - '0')) % 65536;
    if (at == comma + 1) return false;
    return number == (record.node != 0 ? record.node : record.net);
}

void print_record(const NodeRecord& record, std::int32_t offset) {
    std::printf("  flags    %s\n", (record.flags & NODE_DOWN_HOLD) ? "Down/Hold" : "none");
    if (record.list_index >= settings.nodelists.size()) {
        std::printf("  list     statement %u, which the configuration no longer has\n",
                    record.list_index + 1u);
        return;
    }
    const NodelistSpec& spec = settings.nodelists[record.list_index];
    std::printf("  list     %s (statement %u, %s", spec.list_file().c_str(), record.list_index + 1u,
                spec.kind == LIST_POINTLIST ? "pointlist" : "nodelist");
    if (spec.domain) std::printf(", domain %s", spec.domain->c_str());
    std::printf(")\n");
    std::printf("  offset   %ld\n", static_cast<long>(offset));
    if (spec.lines_replaced) {
        // The offset points into the list as it was compiled, not into what stands there now.
        std::printf("  line     (%s was replaced since the index was compiled)\n", spec.list_file().c_str());
    } else if (std::optional<std::string> line = list_line(spec.list_file(), offset)) {
        std::printf("  line     %s\n", visible_line(*line).c_str());
        if (!line_names_record(*line, record))
            std::printf("  note     that line is not this node's: %s changed since the index was compiled\n",
                        spec.list_file().c_str());
    } else
        std::printf("  line     (can't read %s)\n", spec.list_file().c_str());
}

// The node's record, or nullptr; an index that cannot be searched ends kespq as it
// would end kesp's run.
const NodeRecord* look_up(const NetAddress& address) {
    const NodeSearch search = search_node(address);
    if (search.error) fail_on_nodelist(search.error);
    if (!search.engine_box.empty()) show_error("%s", search.engine_box.c_str());
    return search.record;
}

// Reports one address (`domain` as written, "" for none); true when it is listed.
bool report_address(const NetAddress& address, const std::string& domain) {
    const bool own_point = address.point != 0 && settings.has_pointlist && is_own_node(address);
    const NetAddress key = own_point ? NetAddress{0xFFFF, 0, address.point, 0} : address;
    const NodeRecord* found = look_up(key);
    const std::int32_t offset = node_line_offset;
    std::optional<NodeRecord> record;
    if (found) record = *found;
    // kesp's checks want the own node listed too (or the point be an own address or
    // allowed): a point in the pointlist of a node that is not in the nodelist is unknown.
    const NetAddress node{address.zone, address.net, address.node, 0};
    const bool node_missing = own_point && !is_own_aka(address) && !in_allow_list(address) &&
                              look_up(node) == nullptr;
    const bool listed = record && !node_missing;

    // One "as" line: the look-ups kesp's checks make for the address, no more.
    std::printf("%s: %s\n", plain_address(address).c_str(), listed ? "listed" : "not listed");
    if (own_point)
        std::printf("  as       point %u of an own node, looked up by its point number in the pointlist "
                    "and by its node %s in the nodelist\n",
                    address.point, plain_address(node).c_str());
    else if (address.point != 0)
        std::printf("  as       its node %s (%s)\n", plain_address(node).c_str(),
                    is_own_node(address) ? "without a pointlist kesp looks the points of its own nodes up by their node"
                                         : "kesp looks the points of other nodes up by their node");
    if (node_missing)
        std::printf("  node     %s is not in the nodelist, so kesp counts its points as unknown\n",
                    plain_address(node).c_str());
    if (record) print_record(*record, offset);
    if (listed && !domain.empty()) {
        const NodeRecord* listed = look_up(address);
        const std::optional<std::string> listed_domain = listed ? list_domain(listed->list_index) : std::nullopt;
        if (!listed_domain)
            std::printf("  domain   %s written, but the node's list has no domain\n", domain.c_str());
        else if (upper_case(*listed_domain) != upper_case(domain))
            std::printf("  domain   %s written, but the node's list is of domain %s\n", domain.c_str(),
                        listed_domain->c_str());
    }
    if (is_own_aka(address)) std::printf("  own      this is one of the system's own addresses\n");
    if (in_allow_list(address)) std::printf("  allowed  in the allow list\n");
    const std::size_t aka = choose_aka(address);
    if (aka < settings.akas.size())
        std::printf("  own aka  %s\n", format_address(settings.akas[aka]).c_str());
    return listed;
}

} // namespace

int kespq_lookup(const std::vector<std::string>& addresses) {
    if (!prepare_node_index()) return KESPQ_USAGE;
    int code = KESPQ_OK;
    for (const std::string& text : addresses) {
        std::string domain;
        const NetAddress address = *parse_address(text, &domain);
        if (!report_address(address, domain)) code = KESPQ_NOT_ALL;
    }
    return code;
}

} // namespace kesp
