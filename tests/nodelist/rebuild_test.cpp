// Choosing the list file of a statement, and when a run rebuilds the index.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "host/dirsearch.hpp"
#include "nodelist_fixture.hpp"

namespace kesp {
namespace {

// Checks how a list statement becomes a list file, and how file times and the stored age words
// decide on a rebuild. The tables give each case its own folder and set modification times by
// hand, so the results do not hang on the clock. The cases change the fixture's shared settings,
// so each loop puts back what it relies on before it calls upkeep, resolve_all and needs_rebuild.
// The last part forks a child that compiles, kills it, and compares the bytes of the three index
// files with those of complete compilations.
class ResolveTest : public NodelistFixture {};

TEST_F(ResolveTest, EditionChoice) {
    struct File { const char* name; std::int64_t time; };
    struct Case {
        const char* what;
        // Names are relative to the case's folder and may hold a subfolder, as "sub.dir/PNT.005"
        // does.
        std::vector<File> files;
        const char* statement;
        const char* resolved;  // nullptr: none
        // The edition number with 0x200 set: 107 | 0x200 is 0x26B. A statement that names its own
        // extension gives plain 0x200, even when the file it matches is NODELIST.107.
        std::uint16_t age_word;
        std::int64_t file_time;
    };
    // The first case has "nodelist.107" on disk and expects "NODELIST.107", so the resolved name
    // keeps the statement's spelling. In the third, neither "1234" nor "12" counts as an edition:
    // exactly three digits are needed, and the file time stays 0 when none fits.
    const std::vector<Case> cases = {
        {"newest numbered edition wins, .TXT does not count",
         {{"NODELIST.100", 1000000000}, {"nodelist.107", 1000000200}, {"NODELIST.TXT", 1000000400}},
         "NODELIST", "NODELIST.107", 107 | 0x200, 1000000200},
        {"equal times keep the first in name order",
         {{"NODELIST.107", 1000000000}, {"NODELIST.100", 1000000000}, {"NODELIST.099", 999999998}},
         "NODELIST", "NODELIST.100", 100 | 0x200, 1000000000},
        {"no numbered edition gives .000", {{"NODELIST.TXT", 1000000000}, {"NODELIST.1234", 1000000000},
                                            {"NODELIST.12", 1000000000}},
         "NODELIST", "NODELIST.000", 0x200, 0},
        {"a statement with an extension takes that file",
         {{"MYLIST.TXT", 1000000000}, {"MYLIST.123", 1000000200}}, "MYLIST.TXT", nullptr, 0x200, 1000000000},
        {"a pattern with an extension takes its first match",
         {{"NODELIST.TXT", 1000000400}, {"NODELIST.107", 1000000200}}, "NODELIST.*", "NODELIST.107", 0x200,
         1000000200},
        {"a dot in the folder name is no extension",
         {{"sub.dir/PNT.005", 1000000000}}, "sub.dir/PNT", "sub.dir/PNT.005", 5 | 0x200, 1000000000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case keeps the editions of an earlier case from being candidates in
        // this one.
        const std::string folder = dir.file("case" + std::to_string(n++));
        for (const File& f : c.files) {
            const std::string path = folder + "/" + f.name;
            // Cutting the path at its last slash also creates the subfolder of a name such as
            // "sub.dir/PNT.005".
            kesp_test::make_dirs(path.substr(0, path.rfind('/')));
            kesp_test::write_file(path, ",1\n");
            // Set after the write, since writing gives the file the current time.
            kesp_test::set_mtime(path, f.time);
        }
        NodelistSpec spec;
        spec.name = folder + "/" + c.statement;
        resolve_list_file(spec);
        if (c.resolved) {
            ASSERT_TRUE(spec.resolved_name.has_value());
            EXPECT_EQ(*spec.resolved_name, folder + "/" + c.resolved);
        } else {
            EXPECT_FALSE(spec.resolved_name.has_value());
        }
        // Without a resolved name list_file() falls back to the name in the statement.
        EXPECT_EQ(spec.list_file(), c.resolved ? folder + "/" + c.resolved : spec.name);
        EXPECT_EQ(spec.age_word, c.age_word);
        EXPECT_EQ(spec.file_time, c.file_time);
    }
}

TEST_F(ResolveTest, NewestEditionOfRealSegments) {
    const std::string real = kesp_test::realdata_dir();
    if (real.empty()) GTEST_SKIP() << "no real nodelists";
    NodelistSpec spec;
    spec.name = real + "/cfido-r65/NODELIST";
    resolve_list_file(spec);
    ASSERT_TRUE(spec.resolved_name.has_value());
    // Whatever the file times are: none of the editions is newer than the one chosen,
    // and none of equal time comes before it in name order.
    for (const DirEntry& entry : find_files(real + "/cfido-r65/NODELIST.*")) {
        const std::string path = real + "/cfido-r65/" + entry.name;
        EXPECT_LE(entry_time(entry), spec.file_time) << entry.name;
        if (entry_time(entry) == spec.file_time) {
            // Both paths start with the same folder, so comparing them whole compares the file
            // names.
            EXPECT_GE(path, *spec.resolved_name);
        }
    }
    // The last three characters are read as a decimal number, so an edition ".099" would give 99 |
    // 0x200.
    EXPECT_EQ(spec.age_word, std::stoi(spec.resolved_name->substr(spec.resolved_name->size() - 3)) | 0x200);
}

class RebuildTest : public NodelistFixture {};

TEST_F(RebuildTest, WhenASecondRunRebuilds) {
    // Other times are set as offsets from this one: the lists at T - 100, the configuration at T -
    // 1000, and the changes 2 seconds to either side to test the boundary.
    const std::int64_t T = 1500000000;  // the index's time after the first run
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> change;
        bool rebuild;
    };
    auto touch = [](const std::string& path, std::int64_t time) { kesp_test::set_mtime(path, time); };
    // A list exactly as old as the index does not ask for a rebuild, only a newer one does.
    // Several cases leave all times older than the index, so the rebuild has to come from the age
    // words or from an absent file.
    const std::vector<Case> cases = {
        {"nothing changed", [](const std::string&) {}, false},
        {"list touched, newer than the index", [&](const std::string& f) { touch(f + "/NODELIST.107", T + 2); }, true},
        {"list touched, still older", [&](const std::string& f) { touch(f + "/NODELIST.107", T - 2); }, false},
        {"list as old as the index", [&](const std::string& f) { touch(f + "/NODELIST.107", T); }, false},
        {"new older edition", [&](const std::string& f) {
             kesp_test::write_file(f + "/NODELIST.114", ",1\n");
             // Newer than edition 107 at T - 100, so 114 is chosen, yet older than the index at T.
             // Only the age word shows the change: 0x26B becomes 114 | 0x200, which is 0x272.
             touch(f + "/NODELIST.114", T - 50);
         }, true},
        {"statement added", [&](const std::string& f) {
             kesp_test::write_file(f + "/EXTRA.LST", ",1\n");
             // As old as the other lists, so that the time gives no reason to rebuild and only the
             // number of statements differs.
             touch(f + "/EXTRA.LST", T - 100);
             NodelistSpec spec;
             spec.name = f + "/EXTRA.LST";
             settings.nodelists.push_back(spec);
         }, true},
        {"statement removed", [&](const std::string&) { settings.nodelists.pop_back(); }, true},
        {"statements reordered", [&](const std::string&) {
             // The files and their times stay the same; the age words now come as 0x200, 0x26B
             // instead of 0x26B, 0x200.
             std::swap(settings.nodelists.front(), settings.nodelists.back());
         }, true},
        {"short age file", [&](const std::string& f) {
             // Three bytes of the expected four, so the second word is cut in half. The explicit
             // length is needed because the third byte is zero, where a plain C string would end.
             kesp_test::write_file(f + "/KESP_NL.AGE", std::string("\x6b\x02\x00", 3));
         }, true},
        {"age file with a word too many", [&](const std::string& f) {
             kesp_test::write_file(f + "/KESP_NL.AGE", kesp_test::read_file(f + "/KESP_NL.AGE") + "xx");
         }, true},
        {"age file missing", [&](const std::string& f) { std::remove((f + "/KESP_NL.AGE").c_str()); }, true},
        {"index missing", [&](const std::string& f) { std::remove((f + "/KESP_NL.IDX").c_str()); }, true},
        {"kesp.cfg newer than the index", [&](const std::string&) { touch(dir.file("KESP.CFG"), T + 2); }, true},
        {"fd.sys read and newer than the index", [&](const std::string& f) {
             kesp_test::write_file(f + "/FD.SYS", "");
             touch(f + "/FD.SYS", T + 2);
             settings.frontdoor_config = 1;
             settings.fd_sys_path = f + "/FD.SYS";
         }, true},
        {"fd.sys read and older", [&](const std::string& f) {
             kesp_test::write_file(f + "/FD.SYS", "");
             touch(f + "/FD.SYS", T - 2);
             settings.frontdoor_config = 1;
             settings.fd_sys_path = f + "/FD.SYS";
         }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.file("case" + std::to_string(n++));
        kesp_test::make_dirs(folder);
        settings.index_path = folder;
        // The settings outlive a case: without these resets the FD.SYS of one case or the added
        // statement of another would carry over into the next.
        settings.frontdoor_config = 0;
        settings.fd_sys_path.reset();
        settings.nodelists.clear();
        // KESP.CFG is shared by all the cases, and one of them dates it T + 2, so it is set back
        // each time.
        kesp_test::set_mtime(dir.file("KESP.CFG"), T - 1000);
        // The counter has already moved on when the folder was named, so n - 1 is this case's
        // number. The last argument leaves out the extension, which makes the statement choose
        // among numbered editions.
        add_list("case" + std::to_string(n - 1) + "/NODELIST.107", "Zone,2\r\n,1\r\n", LIST_NODELIST, std::nullopt,
                 "case" + std::to_string(n - 1) + "/NODELIST");
        add_list("case" + std::to_string(n - 1) + "/POINTS.LST", ",1\r\n", LIST_POINTLIST);
        touch(folder + "/NODELIST.107", T - 100);
        touch(folder + "/POINTS.LST", T - 100);

        upkeep();
        close_node_index();
        // Two words, low byte first, in statement order: 0x026B for edition 107 and 0x0200 for
        // POINTS.LST, which has an extension of its own.
        ASSERT_EQ(kesp_test::read_file(folder + "/KESP_NL.AGE"), std::string("\x6b\x02\x00\x02", 4));
        // upkeep has just written the index with the current time; moving it to T makes the
        // offsets in the cases count.
        touch(folder + "/KESP_NL.IDX", T);
        resolve_all();
        // Without this check a case that expects a rebuild could pass for a reason other than its
        // change.
        ASSERT_FALSE(needs_rebuild());

        c.change(folder);
        // The change may have altered statements, files or times, so they are resolved again
        // before the question is asked.
        resolve_all();
        EXPECT_EQ(needs_rebuild(), c.rebuild);
    }
}

// Zone 2 with `nets` nets (2401 up) of `nodes` nodes each; the own node 2:2401/10 is
// among them.
std::string generated_list(int nets, int nodes) {
    std::string text = ";A generated list\r\nZone,2,Europe,Town,Zone_Coordinator,-Unpublished-,300,XA\r\n";
    // With 100 nets the numbers run from 2401 to 2500; with 101 net 2501 is added, which tells the
    // new list from the old.
    for (int net = 2401; net < 2401 + nets; ++net) {
        text += "Host," + std::to_string(net) + ",Net,Town,Host_Sysop,-Unpublished-,300,XA\r\n";
        for (int node = 1; node <= nodes; ++node)
            text += "," + std::to_string(node) + ",Node,Town,Some_Sysop,-Unpublished-,300,XA\r\n";
    }
    return text;
}

// At namespace scope because the hook lambda captures nothing; the forked child gets its own copy
// of the value.
int kill_at_step = 0;

class InterruptedRebuild : public NodelistFixture {
protected:
    // The order matters to the callers: element 2 is the age file. An absent file gives "(none)",
    // which keeps it apart from an empty one.
    std::vector<std::string> set_in(const std::string& folder) {
        std::vector<std::string> files;
        for (const char* name : {"KESP_NL.IDX", "KESP_ZN.IDX", "KESP_NL.AGE"})
            files.push_back(kesp_test::path_exists(folder + "/" + name) ? kesp_test::read_file(folder + "/" + name)
                                                                        : "(none)");
        return files;
    }
    // A folder with the old list compiled and the new edition beside it.
    std::string prepare(const std::string& name, const std::string& old_list, const std::string& new_list) {
        const std::string folder = dir.file(name);
        kesp_test::make_dirs(folder);
        settings.index_path = folder;
        // Needs a statement in the settings already; the test adds one before its first call.
        settings.nodelists.front().name = folder + "/NODELIST";
        kesp_test::write_file(folder + "/NODELIST.001", old_list);
        kesp_test::set_mtime(folder + "/NODELIST.001", 1500000000);
        upkeep();
        close_node_index();
        // An empty new list leaves edition 001 alone in the folder, which is how the reference set
        // of the old list is made.
        if (!new_list.empty()) {
            kesp_test::write_file(folder + "/NODELIST.002", new_list);
            // One day after edition 001, so that the next resolve chooses 002.
            kesp_test::set_mtime(folder + "/NODELIST.002", 1500086400);
        }
        return folder;
    }
};

// A run killed at any point of a compilation leaves either the old set of index files
// as it was, or no age file (so that the next run compiles before any lookup), never
// an age file beside index files of another compilation. The next run then gives the
// same files as an uninterrupted compilation.
TEST_F(InterruptedRebuild, KillAnywhereLeavesTheOldSetOrARebuild) {
    GTEST_FLAG_SET(death_test_style, "fast");
    settings.akas = {{2, 2401, 10, 0}};
    add_list("NODELIST.001", "", LIST_NODELIST, std::nullopt, "NODELIST");
    const std::string old_list = generated_list(100, 100), new_list = generated_list(101, 100);

    // The reference sets come from other folders than the killed runs, so the comparison holds
    // only while the index bytes do not depend on the folder's path.
    const std::vector<std::string> old_set = set_in(prepare("old", old_list, ""));
    const std::vector<std::string> new_set = [&] {
        const std::string folder = prepare("new", old_list, new_list);
        upkeep();
        close_node_index();
        return set_in(folder);
    }();
    ASSERT_NE(old_set, new_set);

    // Steps 1 to 5 make the child kill itself inside the hook; step 0 means that the parent kills
    // it after delay_us microseconds.
    struct Case { int step; int delay_us; };
    std::vector<Case> cases;
    for (int step = 1; step <= 5; ++step) cases.push_back({step, 0});
    // A compilation of this list takes some milliseconds: kills in the middle of
    // reading and writing, whatever the machine's speed.
    for (int delay : {0, 300, 1000, 2000, 3500, 5000, 7000, 9000, 12000, 20000}) cases.push_back({0, delay});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step ? "killed after step " + std::to_string(c.step)
                            : "killed after " + std::to_string(c.delay_us) + " us");
        const std::string folder = prepare("case" + std::to_string(n++), old_list, new_list);
        kill_at_step = c.step;
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Set in the child only, so the parent's own upkeep further down runs to its end.
            compile_step_hook = [](int step) {
                if (step == kill_at_step) ::kill(::getpid(), SIGKILL);
            };
            upkeep();
            close_node_index();
            // Ends the child here without destructors or exit handlers; otherwise it would run on
            // through the parent's loop and clean up the parent's folders.
            _exit(0);
        }
        // A failed fork gives -1, and kill with that number would signal every process the user
        // may signal.
        ASSERT_GT(pid, 0);
        if (c.step == 0) {
            ::usleep(static_cast<useconds_t>(c.delay_us));
            ::kill(pid, SIGKILL);
        }
        // Waiting ensures that the child no longer writes when the files are read. The status is
        // not looked at, since a child with a long delay may have finished before the kill.
        int status = 0;
        ::waitpid(pid, &status, 0);

        const std::vector<std::string> left = set_in(folder);
        // The age file tells which compilation the folder claims to hold: word 0x201 for edition
        // 001, 0x202 for 002. Whichever it is, the two index files must be of that same
        // compilation.
        if (left[2] == old_set[2]) {
            EXPECT_EQ(left, old_set);
        } else if (left[2] == new_set[2]) {
            EXPECT_EQ(left, new_set);
        } else {
            EXPECT_EQ(left[2], "(none)");
        }
        resolve_all();
        // An intact old set must ask for a rebuild as well, because edition 002 is now the chosen
        // one.
        if (left != new_set) {
            EXPECT_TRUE(needs_rebuild());
        }
        upkeep();
        // Net 2501 is in the new list only, so finding the node proves that the lookup uses the
        // new index.
        EXPECT_NE(find_node({2, 2501, 100, 0}), nullptr);
        close_node_index();
        EXPECT_EQ(set_in(folder), new_set);
    }
}

} // namespace
} // namespace kesp
