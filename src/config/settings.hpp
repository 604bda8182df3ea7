// The run-wide configuration: what kesp.cfg, fd.sys, CONFIG.RA, the command line and
// the environment say. Filled before any message is processed, read-only afterwards
// (except that the RemoteAccess import may clear ra_path).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kesp {

// A network address zone:net/node.point; written zone:net/node when the point is 0.
struct NetAddress {
    std::uint16_t zone = 0;
    std::uint16_t net = 0;
    std::uint16_t node = 0;
    std::uint16_t point = 0;

    friend bool operator==(const NetAddress&, const NetAddress&) = default;
};

// 0xFFFF in net, node or point means any value.
constexpr std::uint16_t ANY = 0xFFFF;

struct AddrPattern {
    std::uint16_t zone = 0;
    std::uint16_t net = 0;
    std::uint16_t node = 0;
    std::uint16_t point = 0;

    friend bool operator==(const AddrPattern&, const AddrPattern&) = default;
};

using AkaList = std::vector<NetAddress>;
using AddrPatternList = std::vector<AddrPattern>;

// An ordered list of lines (without line ends); an empty string is an empty line.
// A text written with no lines is a defined text of one empty line.
using WarningText = std::vector<std::string>;

// What a list statement names: a nodelist or a pointlist.
constexpr int LIST_NODELIST = 0;
constexpr int LIST_POINTLIST = 1;

// One nodelist or pointlist statement.
struct NodelistSpec {
    std::string name;                   // the file name or pattern as configured, upper case
    std::optional<std::string> domain;  // as written
    int kind = LIST_NODELIST;           // LIST_NODELIST or LIST_POINTLIST
    // Filled by the nodelist compiler:
    // The file chosen: "%s.%03u" for a name without extension, the first match for a
    // pattern with one ("NODELIST.*"); none for a plain file name.
    std::optional<std::string> resolved_name;
    std::uint16_t age_word = 0;
    std::int64_t file_time = 0;
    // Set while the index in use was compiled from an earlier version of this very file
    // (a list replaced under its own name, its compilation refused): the index's line
    // offsets then point into other bytes, and no line is read back through them.
    bool lines_replaced = false;

    // The file to read: resolved_name when set, else name.
    const std::string& list_file() const { return resolved_name ? *resolved_name : name; }
};

struct ZoneMatch {
    std::uint16_t zone = 0;
    std::uint16_t net = 0;        // 0 when the statement gave the zone alone
    std::uint16_t aka_index = 0;
};

struct PointNet {
    std::uint16_t zone = 0;
    std::uint16_t net = 0;
};

struct Settings {
    std::string config_path;
    std::optional<std::string> ra_path;
    std::optional<std::string> users_bbs_path;
    int frontdoor_config = 0;          // 1 fd.sys read, 2 it also held a zone-match table
    std::optional<std::string> fd_sys_path;  // the fd.sys that was read, when one was
    std::optional<std::string> log_file;
    std::optional<std::string> sysop_name;
    std::optional<std::string> netmail_path;
    // jampath: the netmail area is the JAM message base of this path (without the
    // extensions of its four files) instead of the folder of netpath.
    std::optional<std::string> jam_path;
    std::optional<std::string> index_path;
    std::optional<std::string> bad_mail_path;
    AkaList akas;
    std::vector<std::string> users;
    std::vector<ZoneMatch> zone_match;
    std::vector<NodelistSpec> nodelists;
    std::vector<PointNet> pointnets;
    // nodelist_max_age: lists older than this many days suspend the returns of mail
    // to unknown destinations; none when the statement is absent.
    std::optional<std::uint16_t> nodelist_max_age;
    // nodelist_keep: of each list statement that names editions, the newest this many
    // editions, nodediffs and packed files of each kind are kept, older ones removed;
    // none (nothing removed) when the statement is absent.
    std::optional<std::uint16_t> nodelist_keep;

    AddrPatternList no_gate_ok;
    AddrPatternList no_gate_to;
    AddrPatternList no_gate_warn;
    AddrPatternList allow;
    AddrPatternList files_to_ok;
    AddrPatternList files_from_ok;
    AddrPatternList files_global_to_ok;
    AddrPatternList files_global_from_ok;

    std::optional<WarningText> bad_origin;
    std::optional<WarningText> bad_destination;
    std::optional<WarningText> bad_gating;
    std::optional<WarningText> routed_file;
    std::optional<WarningText> routed_req;
    std::optional<WarningText> routed_crash;
    std::optional<WarningText> no_user;
    std::optional<WarningText> down;

    bool check_other_zone = true;
    bool has_pointlist = false;
    bool forceintl = false;
    bool debug = false;
    bool crd = false;
    bool domain_map = false;
    bool localtz = false;

    std::uint16_t kill = 0;
    std::uint16_t noarclog = 0;
    std::uint8_t reprocess = 0;
};

// The one Settings record of the run.
extern Settings settings;

} // namespace kesp
