// kespq --check: a sound index, damaged node and zone files, missing files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "kespq/kespq_fixture.hpp"

namespace kesp_test {
namespace {

// The damage tests patch index bytes in place with these two. PAGE also serves as the offset of
// the file's second page, so PAGE + NODE_COUNT (2048 + 14 = 2062) is the key count of the node
// stored there. Halving PAGE gives the 1024-byte file of the truncation case.
constexpr std::size_t PAGE = 2048;
constexpr std::size_t NODE_COUNT = 14;   // offset of a node page's key count

// The whole output is compared, not searched, so an extra, missing or reordered report line fails
// here. The pointlist's entry sits in the same index as the nodes, which is why this counts 11
// keys where the refusal test below speaks of 10 nodes.
TEST(KespqCheck, SoundIndex) {
    KespqWorld world;
    world.compile();
    RunResult r = world.kespq({"--check"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "C:\\INDEX\\KESP_NL.IDX: sound\n"
              "  11 keys\n"
              "C:\\INDEX\\KESP_ZN.IDX: sound\n"
              "  zones 1 2\n"
              "The index is up to date with the configuration and the lists.\n"
              "List C:\\NODELIST\\NODELIST.TXT (nodelist, statement 1): no date in its first line, no CRC\n"
              "List C:\\NODELIST\\POINTS.TXT (pointlist, statement 2): no date in its first line, no CRC\n"
              "Newest list: NODELIST.TXT, dated after the clock; no nodelist_max_age, so its age never "
              "suspends returns.\n");
}

// Each list in use with its date and CRC, what waits beside it, and an edition dated
// later than the one kesp takes.
TEST(KespqCheck, ListsTheirDatesCrcsAndWhatWaits) {
    // The dates and CRCs expected below belong to real distributed lists, so without that data the
    // test is skipped rather than failed.
    const std::string real = realdata_dir();
    if (real.empty()) GTEST_SKIP() << "no real nodelists";
    KespqWorld world;
    world.statements = "nodelist C:\\FIDO\\NODELIST\nnodelist C:\\CFIDO\\NODELIST\nnodelist C:\\RETRO\\RETROX.070\n";
    // Taken from the real clock, so that the index compiled during the test is newer than every
    // list and counts as up to date.
    const std::int64_t week_ago = static_cast<std::int64_t>(std::time(nullptr)) - 7 * 86400;
    // NODELIST.099 gets a file time one day before NODELIST.346, although its own date (1999) is
    // later than 1997. The file time decides which edition kesp takes, and the disagreement
    // produces the note expected below.
    const struct { const char* from; const char* to; std::int64_t time; } files[] = {
        {"fidonet-nodelist.362", "FIDO/NODELIST.362", week_ago},
        {"cfido-r65/NODELIST.346", "CFIDO/NODELIST.346", week_ago},
        {"cfido-r65/NODELIST.099", "CFIDO/NODELIST.099", week_ago - 86400},
        {"retrox.070", "RETRO/RETROX.070", week_ago},
    };
    for (const auto& file : files) {
        // The folder is the target path up to its last slash, and it has to exist before the file
        // is written.
        make_dirs(world.path(file.to).substr(0, world.path(file.to).rfind('/')));
        write_file(world.path(file.to), read_file(real + "/" + file.from));
        // Comes after the write, which would otherwise leave the file with the current time.
        set_mtime(world.path(file.to), file.time);
    }
    world.compile();
    // The week's diff arrives after the compilation, and an ARC archive beside it.
    write_file(world.path("FIDO/NODEDIFF.003"), read_file(real + "/fidonet-nodediff.003"));
    // The content is no real archive, so the report can only go by the file's name. The A03
    // extension stands for a list ending in 03, hence the NODELIST.?03 in the expected line.
    write_file(world.path("FIDO/NODELIST.A03"), "ARC bytes");

    RunResult r = world.kespq({"--check"});
    // The exit code is 1 although the index is current: the wrong CRC and the waiting archive are
    // enough for it.
    EXPECT_EQ(r.exit_code, 1);
    // Each string is searched for on its own, so the order of the lists is free, but the lines
    // within one string must follow each other directly. NODELIST.362 plus a week is day 369, and
    // as 1996 has 366 days the diff leads to day 003.
    const char* const lines[] = {
        "The index is up to date with the configuration and the lists.\n",
        "List C:\\FIDO\\NODELIST.362 (nodelist, statement 3): 27 December 1996, day 362, CRC 21696 matches\n"
        "  waiting  NODELIST.A03: an ARC archive: kesp does not unpack it; unpack NODELIST.?03 from it by hand\n"
        "  waiting  NODEDIFF.003: a nodediff for NODELIST.362: kesp makes NODELIST.003 from them (CRC 02616 matches)\n",
        "List C:\\CFIDO\\NODELIST.346 (nodelist, statement 4): 12 December 1997, day 346, CRC 48532 matches\n"
        "  note     NODELIST.099 is dated 9 April 1999, day 099, later than NODELIST.346 (12 December 1997, day 346), "
        "which kesp takes because its file is the newest\n",
        "List C:\\RETRO\\RETROX.070 (nodelist, statement 5): 11 March 2022, day 070, CRC wrong: 47145 stated, 00587 "
        "computed: cut or edited, so the guard's rules alone judge it\n",
    };
    for (const char* line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // kespq only looks: nothing is made.
    EXPECT_FALSE(path_exists(world.path("FIDO/NODELIST.003")));

    // Without the wrong CRC and the archive, all is well.
    world.statements = "nodelist C:\\FIDO\\NODELIST\n";
    // Removed before the compilation, which now finds only the diff beside the list and applies
    // it. The resulting NODELIST.003 must carry the CRC 02616 that the check predicted while the
    // diff was still waiting.
    std::filesystem::remove(world.path("FIDO/NODELIST.A03"));
    world.compile();
    r = world.kespq({"--check"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("List C:\\FIDO\\NODELIST.003 (nodelist, statement 3): 3 January 1997, day 003, CRC 02616 "
                         "matches\n"),
              std::string::npos) << r.out;
}

// One way to spoil a compiled index. The lambdas in apply must not capture anything, since they
// convert to a plain function pointer; they may also change the length of the bytes.
struct Damage {
    const char* what;
    const char* file;                  // below C:\INDEX
    void (*apply)(std::string& bytes);
    const char* report;                // a line the report must hold
};

// The offsets follow the node layout: entries start 20 bytes into the page and take 12 bytes each,
// with the flags in byte 7 of an entry. A count of 500 would need 20 + 500 * 12 = 6020 bytes, far
// more than the 2048 of a page.
TEST(KespqCheck, DamageIsReportedWithExitCodeOne) {
    const Damage cases[] = {
        {"key count beyond a node's room", "KESP_NL.IDX",
         [](std::string& b) { put_u16(b, PAGE + NODE_COUNT, 500); }, "C:\\INDEX\\KESP_NL.IDX: DAMAGED"},
        {"two keys swapped", "KESP_NL.IDX",
         [](std::string& b) {
             // Saved first, because the next line overwrites the first entry. Whole entries change
             // places, so each stays valid in itself and only their order is wrong.
             std::string first = b.substr(PAGE + 20, 12);
             b.replace(PAGE + 20, 12, b.substr(PAGE + 32, 12));
             b.replace(PAGE + 32, 12, first);
         },
         "orders before"},
        {"flags bit beyond Down/Hold", "KESP_NL.IDX",
         [](std::string& b) { b[PAGE + 20 + 7] = static_cast<char>(0x80); }, "entry for 1:1/0: flags 0x80, only bit 0 (Down/Hold) is used"},
        {"flags bit on the pointlist's entry", "KESP_NL.IDX",
         [](std::string& b) { b[b.find(std::string("\xff\xff\x00\x00\x05\x00", 6)) + 7] = 0x02; },
         "entry for point 5 (pointlist): flags 0x02"},
        {"truncated to half a page", "KESP_NL.IDX", [](std::string& b) { b.resize(PAGE / 2); },
         "header: file of 1024 bytes"},
        {"zone bitmap too short", "KESP_ZN.IDX", [](std::string& b) { b.resize(31); },
         "file of 31 bytes; the zone bitmap has 32"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        // A fresh world for each case, so that one damage can't hide or cause the report of
        // another.
        KespqWorld world;
        world.compile();
        const std::string path = world.path(std::string("INDEX/") + d.file);
        // Writing the damaged bytes gives the file a new time, so the compiled one is kept here
        // and put back afterwards.
        const auto compiled = std::filesystem::last_write_time(path);
        std::string bytes = read_file(path);
        d.apply(bytes);
        write_file(path, bytes);
        std::filesystem::last_write_time(path, compiled);   // the index stays up to date

        RunResult r = world.kespq({"--check"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find(d.report), std::string::npos) << r.out;
        // The advice names KESP_NL.IDX even when the zone file is the damaged one.
        EXPECT_NE(r.out.find("The compiled nodelist is damaged: delete C:\\INDEX\\KESP_NL.IDX"), std::string::npos)
            << r.out;
        // Damage and age are judged separately: a damaged index can still be up to date.
        EXPECT_NE(r.out.find("The index is up to date"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(path), bytes) << "the checker changed the file";
    }
}

// A lookup doesn't fail silently on a damaged index: it warns on standard error and points to
// --check. The exit code is left unchecked here, as the answer itself may be wrong.
TEST(KespqCheck, DamageFoundByALookupIsNoted) {
    KespqWorld world;
    world.compile();
    const std::string path = world.path("INDEX/KESP_NL.IDX");
    const auto compiled = std::filesystem::last_write_time(path);
    std::string bytes = read_file(path);
    put_u16(bytes, PAGE + NODE_COUNT, 500);
    write_file(path, bytes);
    std::filesystem::last_write_time(path, compiled);
    RunResult r = world.kespq({"2:280/2"});
    EXPECT_EQ(r.err, "kespq: the compiled nodelist is damaged, so these answers may be wrong: see kespq --check\n");
    EXPECT_TRUE(path_exists(world.path("INDEX/KESP_NL.AGE")));
}

// An index file that is missing, or that cannot be opened (with the host path and the
// reason): reported, and left as it was; the other file is checked.
TEST(KespqCheck, MissingFilesAreReportedAndNotCreated) {
    // How the file is spoilt: removed, replaced by a FIFO, or made unreadable to the user that the
    // runs use.
    enum Put { MISSING, FIFO, NOT_READABLE };
    struct Case {
        const char* what;
        Put put;
        const char* file;     // below C:\INDEX
        const char* report;   // the report's lines for it (<C> the node's folder)
    };
    const Case cases[] = {
        {"zone file missing", MISSING, "KESP_ZN.IDX", "C:\\INDEX\\KESP_ZN.IDX: missing\n"},
        {"a FIFO for the zone file", FIFO, "KESP_ZN.IDX",
         "C:\\INDEX\\KESP_ZN.IDX: DAMAGED\n"
         "  can't open C:\\INDEX\\KESP_ZN.IDX (<C>/INDEX/KESP_ZN.IDX: not a regular file (FIFO))\n"},
        {"a node index not to be read", NOT_READABLE, "KESP_NL.IDX",
         "C:\\INDEX\\KESP_NL.IDX: DAMAGED\n"
         "  can't open C:\\INDEX\\KESP_NL.IDX (<C>/INDEX/KESP_NL.IDX: Permission denied)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KespqWorld world;
        world.compile();
        const std::string path = world.path(std::string("INDEX/") + c.file);
        // The file left alone, which must still be checked and reported sound although its partner
        // can't be read.
        const std::string other = std::string(c.file) == "KESP_ZN.IDX" ? "KESP_NL.IDX" : "KESP_ZN.IDX";
        switch (c.put) {
        case MISSING: ASSERT_EQ(std::remove(path.c_str()), 0); break;
        case FIFO:
            ASSERT_EQ(std::remove(path.c_str()), 0);
            // A plain blocking open of a FIFO for reading waits for a writer, and none comes here.
            // The check must recognise the file type instead of hanging.
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
            break;
        // The runs take on the uid returned here, because root may read a file whatever its mode
        // says.
        case NOT_READABLE: world.limits.uid = unreadable_to_runs(world.root.path, path); break;
        }
        RunResult r = world.kespq({"--check"});
        EXPECT_EQ(r.exit_code, 1);
        std::string report = c.report;
        // The host folder differs from run to run, so the table holds <C> and the real root is
        // filled in here. The first case has no placeholder and stays as it is.
        if (const std::size_t at = report.find("<C>"); at != std::string::npos) report.replace(at, 3, world.root.path);
        EXPECT_NE(r.out.find(report), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("C:\\INDEX\\" + other + ": sound"), std::string::npos) << r.out;
        // lstat looks at the entry itself without opening it, so it works for the FIFO and the
        // unreadable file alike.
        struct stat st {};
        const bool there = ::lstat(path.c_str(), &st) == 0;
        EXPECT_EQ(there, c.put != MISSING);
        if (c.put == FIFO) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
        if (c.put == NOT_READABLE) {
            // The mode is still 000, so the check did not change the permissions to get at the
            // file.
            EXPECT_EQ(st.st_mode & 07777, 0u);
        }
    }
}

// The age is the run's clock minus the list's file time. 6 * 86400 + 7200 seconds print as 6 days
// 2 hours and pass; 7 * 86400 + 60 print as 7 days 0 hours, yet the one extra minute is already
// beyond the limit of 7 days.
TEST(KespqCheck, ListAgeAgainstNodelistMaxAge) {
    KespqWorld world;
    world.statements = "nodelist_max_age 7\n";
    world.write_files();
    const std::int64_t dated = 1600000000;
    // Both lists get the same time, so that neither of them makes the newest list younger than the
    // case intends.
    for (const char* list : {"NODELIST/NODELIST.TXT", "NODELIST/POINTS.TXT"}) set_mtime(world.path(list), dated);
    world.compile();
    const struct { std::int64_t age; int exit_code; const char* line; } cases[] = {
        {6 * 86400 + 7200, 0, "Newest list: NODELIST.TXT, 6 days 2 hours old, within nodelist_max_age 7.\n"},
        {7 * 86400 + 60, 1,
         "Newest list: NODELIST.TXT, 7 days 0 hours old, beyond nodelist_max_age 7: kesp passes mail to "
         "unknown destinations on instead of returning it.\n"},
    };
    for (const auto& c : cases) {
        // Only the clock moves between the cases. The index remains up to date in both, so the
        // exit code 1 comes from the age alone.
        world.clock = dated + c.age;
        RunResult r = world.kespq({"--check"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        EXPECT_NE(r.out.find("The index is up to date"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
}

TEST(KespqCheck, RefusedCompilationIsReported) {
    KespqWorld world;
    world.compile();
    // The zone, host and node lines count as one node each, which gives the 3 nodes against the 10
    // compiled before.
    world.nodelist = "Zone,2,Europe\r\nHost,280,Net_280\r\n,1,Node_One,Town,Joe_Sysop\r\n";
    world.write_files();
    // A minute ahead of the real clock, so the list is clearly newer than the index just written
    // and the next run tries to compile it.
    set_mtime(world.path("NODELIST/NODELIST.TXT"), static_cast<std::int64_t>(std::time(nullptr)) + 60);
    RunResult kesp = world.run();
    // A refused compilation does not fail the kesp run: it ends with 0 and only reports the
    // refusal on standard error.
    ASSERT_EQ(kesp.exit_code, 0) << kesp.err;
    ASSERT_NE(kesp.err.find("NODELIST.TXT: 3 nodes against 10 before, kept the old index"), std::string::npos)
        << kesp.err;

    RunResult r = world.kespq({"--check"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("C:\\INDEX\\KESP_NL.IDX: sound\n  11 keys\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The last compilation was refused: NODELIST.TXT: 3 nodes against 10 before. kesp "
                         "works on the old index and tries the lists again on its next run; delete "
                         "C:\\INDEX\\KESP_NL.IDX to accept them as they are.\n"),
              std::string::npos) << r.out;
    // The list is newer than the index, but the refusal explains that, so the out-of-date message
    // must not appear as well.
    EXPECT_EQ(r.out.find("out of date"), std::string::npos) << r.out;
    // While refused, the age is that of the index in use, not of the refused list.
    EXPECT_NE(r.out.find("Newest list: the index KESP_NL.IDX, "), std::string::npos) << r.out;

    // The three-line list has no 2:280/2, so finding it as listed proves that the answer comes
    // from the old index.
    RunResult lookup = world.kespq({"2:280/2"});
    EXPECT_EQ(lookup.exit_code, 0) << lookup.out << lookup.err;
    EXPECT_EQ(lookup.err, "kespq: note: kesp refused the newer lists (NODELIST.TXT: 3 nodes against 10 before) "
                          "and works on the old index, which the answers below come from\n");
}

} // namespace
} // namespace kesp_test
