// One netmail pass over a fuzzed message file: the input (after its first byte) is
// written as NETMAIL\1.msg of a small node whose nodelist and pointlist are compiled
// once, and process_net, over the netmail folder's store, reads it (read_msg), resolves
// and checks it, acts on its problems and writes it back, with returns, warnings and
// bad-mail copies.
//
// The first input byte switches settings per run: bit 0 crd, 1 domain_map,
// 2 forceintl, 3 kill, 4 no_chk_ozone, 5 the file is read-only, 6 debug, 7 localtz.
//
// Afterwards every message file must be whole: the untouched input (a message the
// pass leaves alone), or at least a header with a text that ends in its one NUL;
// every bad-mail copy is a header, the text and CR LF NUL.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "config/kespcfg.hpp"
#include "config/kespcfg_lex.hpp"
#include "config/settings.hpp"
#include "msg/folder_store.hpp"
#include "msg/message.hpp"
#include "msg/netpass.hpp"
#include "msg/via.hpp"
#include "nodelist/compile.hpp"
#include "nodelist/editions.hpp"
#include "nodelist/node_index.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

namespace fs = std::filesystem;

namespace {

// The node: akas in zones 2 and 1, a point net, every warning text, and lists that
// make each check reachable.
const char node_config[] =
    "node 2:280/1 1:100/1 2:280/1.7\n"
    "name Joe_Sysop\n"
    "user Postmaster\n"
    "netpath C:\\NETMAIL\n"
    "idxpath C:\\INDEX\n"
    "badpath C:\\BADMAIL\n"
    "nodelist C:\\NODELIST\\NODELIST fidonet\n"
    "nodelist C:\\NODELIST\\OTHERNET.TXT othernet\n"
    "pointlist C:\\NODELIST\\POINTS.TXT\n"
    "pointnet 2:9280\n"
    "allow 2:280/50 3:all\n"
    "no_gate_ok 2:281/all\n"
    "no_gate_to 3:640/all\n"
    "no_gate_warn 2:282/all\n"
    "files_global_from_ok 2:280/10\n"
    "files_global_to_ok 2:280/10.all\n"
    "files_from_ok 2:280/3\n"
    "files_to_ok 2:280/4\n"
    "match 1:100 1\n"
    "bad_origin\n$MYADDR $DIAG|\n$FMUSER at $FMADDR is not listed.\n\nend_w\n"
    "bad_destination\n$TOUSER at $TOADDR: $DIAG $DIAG $MYADDR\nend_w\n"
    "no_user\n$TOUSER unknown at $TOADDR ($DIAG)|||\nend_w\n"
    "bad_gating\nFrom $FMADDR to $TOADDR: $DIAG\n\n\nend_w\n"
    "routed_file\n$DIAG\nend_w\n"
    "routed_req\n$FMUSER $TOUSER $FMADDR $TOADDR $MYADDR $DIAG\nend_w\n"
    "routed_crash\n\nend_w\n"
    "down\n$DIAG at $FMADDR\nend_w\n";

const char nodelist[] =
    ";A fuzz nodelist\r\n"
    "Zone,1,Zone_One,Town,Zed_One,-Unpublished-,300,XA\r\n"
    "Host,100,Net_100,Town,Hank_Host,-Unpublished-,300,XA\r\n"
    ",1,Own_Aka,Town,Joe_Sysop,-Unpublished-,300,XA\r\n"
    ",2,Other,Town,Anne_Arbor,-Unpublished-,300,XA\r\n"
    "Zone,2,Zone_Two,Town,Zoe_Two,-Unpublished-,300,XA\r\n"
    ",1,Gate_1,Town,Gerd_Gate,-Unpublished-,300,XA\r\n"
    ",3,Gate_3,Town,Gerd_Gate,-Unpublished-,300,XA\r\n"
    "Region,28,Region,Town,Rita_Region,-Unpublished-,300,XA\r\n"
    "Host,280,Net_280,Town,Hugh_Host,-Unpublished-,300,XA\r\n"
    ",1,Own_Node,Town,Joe_Sysop,-Unpublished-,300,XA\r\n"
    ",2,Friend,Town,Fred_Friend,-Unpublished-,300,XA\r\n"
    ",3,Third,Town,Tina_Third,-Unpublished-,300,XA\r\n"
    ",4,Fourth,Town,Frank_Fourth,-Unpublished-,300,XA\r\n"
    "Hub,10,Hub,Town,Hugo_Hub,-Unpublished-,300,XA\r\n"
    "Pvt,20,Private,Town,Paula_Private,-Unpublished-,300,XA\r\n"
    "Hold,30,Held,Town,Holly_Hold,-Unpublished-,300,XA\r\n"
    "Down,40,Down,Town,Dave_Down,-Unpublished-,300,XA\r\n"
    "Host,281,Net_281,Town,Nora,-Unpublished-,300,XA\r\n"
    ",1,One,Town,Sam_Sender,-Unpublished-,300,XA\r\n"
    "Host,282,Net_282,Town,Quentin,-Unpublished-,300,XA\r\n"
    ",1,One,Town,Ursula,-Unpublished-,300,XA\r\n"
    "Zone,3,Zone_Three,Town,Zak,-Unpublished-,300,XA\r\n"
    "Host,640,Net_640,Town,Hetty,-Unpublished-,300,XA\r\n"
    ",5,Five,Town,Olive_Oz,-Unpublished-,300,XA\r\n";

const char othernet[] =
    "Zone,4,Other_Network,Town,Otto,-Unpublished-,300,XA\r\n"
    ",1,Gate,Town,Otto_Gate,-Unpublished-,300,XA\r\n"
    "Host,400,Net_400,Town,Olga,-Unpublished-,300,XA\r\n"
    ",1,One,Town,Oscar,-Unpublished-,300,XA\r\n";

const char pointlist[] =
    "Boss,2:280/1\r\n"
    ",1,Point_One,Town,Pete_Point,-Unpublished-,300,XA\r\n"
    ",5,Point_Five,Town,Carl_Caller,-Unpublished-,300,XA\r\n"
    "Boss,2:280/2\r\n"
    ",1,Not_Ours,Town,Fiona,-Unpublished-,300,XA\r\n";

fs::path root;

void write_bytes(const fs::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void make_users_bbs() {
    std::string users;
    for (const char* name : {"Joe Sysop", "Anne Reader", ""}) {
        std::string record(158, '\0');
        record[0] = static_cast<char>(std::string(name).size());
        record.replace(1, std::string(name).size(), name);
        users += record;
    }
    write_bytes(root / "RA" / "USERS.BBS", users.data(), users.size());
}

// The node's folders, lists and settings, and the compiled index: once per process.
void set_up() {
    std::random_device random;
    root = fs::temp_directory_path() / ("kesp_msg_fuzz." + std::to_string(random()));
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    });
    for (const char* folder : {"NETMAIL", "INDEX", "BADMAIL", "NODELIST", "RA"})
        fs::create_directories(root / folder);
    write_bytes(root / "NODELIST" / "NODELIST.123", nodelist, sizeof nodelist - 1);
    write_bytes(root / "NODELIST" / "OTHERNET.TXT", othernet, sizeof othernet - 1);
    write_bytes(root / "NODELIST" / "POINTS.TXT", pointlist, sizeof pointlist - 1);
    make_users_bbs();
    ::setenv("KESP_DRIVE_C", root.c_str(), 1);
    ::unsetenv("TZ");
    ::unsetenv("KESPTZ");
    ::unsetenv("FD");

    kesp::settings = kesp::Settings{};
    kesp::settings.config_path = "C:\\KESP.CFG";
    kesp::scanner_start_memory(reinterpret_cast<const std::uint8_t*>(node_config),
                               sizeof node_config - 1);
    if (kesp::yyparse() != 0 || kesp::config_failed) std::abort();
    kesp::settings.ra_path = "C:\\RA";
    kesp::settings.users_bbs_path = "C:\\RA\\USERS.BBS";
    if (!kesp::allocate_message_buffer()) std::abort();

    for (kesp::NodelistSpec& spec : kesp::settings.nodelists) kesp::resolve_list_file(spec);
    kesp::compile_nodelist();
    kesp::make_vias();
}

void clear_folder(const fs::path& folder) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        fs::remove(entry.path());
    }
}

// The body of a message file as this program writes it: text, then exactly one NUL.
bool written_whole(const std::string& bytes) {
    if (bytes.size() <= kesp::MSG_HEADER_SIZE) return false;
    return bytes.find('\0', kesp::MSG_HEADER_SIZE) == bytes.size() - 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (root.empty()) set_up();
    if (size == 0) return 0;
    const std::uint8_t switches = data[0];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    clear_folder(root / "NETMAIL");
    clear_folder(root / "BADMAIL");
    const fs::path file = root / "NETMAIL" / "1.msg";
    write_bytes(file, input.data(), input.size());
    if (switches & 0x20)
        fs::permissions(file, fs::perms::owner_write | fs::perms::group_write |
                                  fs::perms::others_write, fs::perm_options::remove);

    kesp::settings.crd = switches & 0x01;
    kesp::settings.domain_map = switches & 0x02;
    kesp::settings.forceintl = switches & 0x04;
    kesp::settings.kill = switches & 0x08 ? 1 : 0;
    kesp::settings.check_other_zone = !(switches & 0x10);
    kesp::settings.debug = switches & 0x40;
    kesp::settings.localtz = switches & 0x80;
    kesp::settings.reprocess = 1;   // the file is new whatever its time

    if (!kesp::open_log("C:\\KESP.LOG")) std::abort();
    kesp::FolderStore store(*kesp::settings.netmail_path, kesp::settings.bad_mail_path);
    kesp::process_net(store);
    kesp::close_log();
    fs::remove(root / "KESP.LOG");

    // The message itself: left alone (unchanged) or rewritten whole.
    const std::string after = read_bytes(file);
    if (after != input && !written_whole(after)) std::abort();
    if (input.size() >= kesp::MSG_HEADER_SIZE && after.size() < kesp::MSG_HEADER_SIZE)
        std::abort();
    // Returned and warning messages the pass created.
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "NETMAIL")) {
        if (entry.path() == file || entry.path().extension() != ".msg") continue;
        if (!written_whole(read_bytes(entry.path()))) std::abort();
    }
    // Bad-mail copies: the header as read, the text, CR LF NUL.
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "BADMAIL")) {
        const std::string copy = read_bytes(entry.path());
        if (copy.size() < kesp::MSG_HEADER_SIZE + 3 ||
            copy.compare(copy.size() - 3, 3, std::string("\r\n\0", 3)) != 0)
            std::abort();
    }
    return 0;
}
