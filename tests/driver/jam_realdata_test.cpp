// The sample base as crashmail and jamnntpd wrote it, at every stage, through the node
// cycle's part on this side: kesplink take, a kesp pass, a second pass. Whatever the
// peers' faults (CRCs that are not the format's, a drifted password CRC, a message
// number that is not the index position, subfield lengths that count their headers
// twice), every message is read, every live one is handled once (tossed mail after
// take, jamnntpd's post directly), the deleted one is left as it was, the base stays
// readable message by message, and the second pass changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "msg/jam_base.hpp"
#include "support/jam_world.hpp"
#include "support/support.hpp"

using namespace kesp_test;

namespace {

struct Seen {
    std::uint32_t attribute = 0;
    bool handled = false;   // carries Kesp's Via line
};

std::map<std::uint32_t, Seen> seen(const std::string& base_path) {
    kesp::JamBase base;
    std::string error;
    std::map<std::uint32_t, Seen> out;
    EXPECT_TRUE(kesp::jam_open(base, base_path, false, error)) << error;
    for (std::uint32_t n : kesp::jam_numbers_after(base, 0)) {
        kesp::JamRead read;
        EXPECT_EQ(kesp::jam_read_message(base, n, read, error), kesp::JAM_OK) << error;
        out[n] = {read.message.header.attribute, read.message.text.find("\x01Via Kesp+ 2:5020/9999") != std::string::npos};
    }
    return out;
}

} // namespace

TEST(JamRealData, EveryStageThroughTakeAndThePass) {
    const std::string root = realdata_dir();
    if (root.empty()) GTEST_SKIP() << "no real data";
    for (const char* stage : {"stage1-toss4", "stage2-toss7", "stage3-maint", "stage4-jamnntpd-post",
                              "stage5-specbase-jamnntpd-post"}) {
        SCOPED_TRACE(stage);
        JamWorld world;
        world.akas = {"2:5020/9999"};
        world.nodelist = "Zone,2,Europe,Town,Zc,-Unpublished-,300,XA\r\nHost,5020,Net_5020,Town,Nh,-Unpublished-,300,XA\r\n"
                         ",1,Node_One,Town,Alice_Sender,-Unpublished-,300,XA\r\n"
                         ",9999,Node_Here,Town,Test_Sysop,-Unpublished-,300,XA\r\n";
        world.sysop = "Test_Sysop";
        write_jam_files(world.base(), read_jam_files(root + "/jam-crashmail/" + stage + "/NETMAIL"));
        const std::map<std::uint32_t, Seen> before = seen(world.base());
        ASSERT_FALSE(before.empty());

        world.write_files();
        const RunResult take = run_program(KESPLINK_BINARY, {"-cC:\\JAM.CFG", "take"}, world.root.path,
                                           {{"KESP_DRIVE_C", world.root.path}});
        ASSERT_EQ(take.exit_code, 0) << take.err;
        RunResult run = world.run();
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::map<std::uint32_t, Seen> after = seen(world.base());
        ASSERT_EQ(after.size(), before.size()) << "no message added or lost";
        for (const auto& [number, was] : before) {
            SCOPED_TRACE("message " + std::to_string(number));
            const Seen& now = after.at(number);
            if (was.attribute & kesp::JAM_ATTR_DELETED) {
                EXPECT_EQ(now.attribute, was.attribute);
                EXPECT_FALSE(now.handled);
            } else {
                EXPECT_TRUE(now.handled) << std::hex << was.attribute;
                EXPECT_FALSE(now.attribute & kesp::JAM_ATTR_SENT);
            }
        }
        const JamTestFiles handled = world.files();
        run = world.run();
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const JamTestFiles again = world.files();
        EXPECT_TRUE(again.jhr == handled.jhr && again.jdt == handled.jdt && again.jdx == handled.jdx)
            << "the second pass changed the base";
    }
}
