// A netmail folder in a temporary directory, with the settings, the Via list and the
// message buffer a message needs to be read and written, and the folder's store.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/settings.hpp"
#include "host/paths.hpp"
#include "msg/compose.hpp"
#include "msg/folder_store.hpp"
#include "msg/message.hpp"
#include "msg/via.hpp"
#include "support/msgfile.hpp"
#include "support/support.hpp"

namespace kesp_test {

// 1991-06-01 12:34:56 UTC
constexpr const char* FIXED_CLOCK = "675779696";
constexpr const char* FIXED_DATE_LINE = ", Jun  1 1991 at 12:34\r";
constexpr const char* OWN_VIA = "\r\x01Via Kesp+ 2:280/1";

class MsgFolder : public ::testing::Test {
protected:
    TempDir dir;
    kesp::FolderStore folder{dir.path};
    kesp::Message message;

    void SetUp() override {
        kesp::settings = kesp::Settings{};
        kesp::settings.netmail_path = dir.path;
        kesp::settings.akas = {{2, 280, 1, 0}, {21, 1, 100, 0}};
        kesp::via_list = {OWN_VIA, "\r\x01Via Kesp+ 21:1/100"};
        fresh_message();
        ::setenv("KESP_CLOCK", FIXED_CLOCK, 1);
        ::unsetenv("TZ");
        ::unsetenv("KESPTZ");
    }

    void TearDown() override { ::unsetenv("KESP_CLOCK"); }

    // An empty message with the test's message buffer, for the file `name`.
    void fresh_message(const std::string& name = "") {
        message = kesp::Message{};
        message.text = test_message_buffer();
        message.entry.file_name = name;
        message.entry.number = kesp::leading_number(name);
    }

    std::string store(unsigned number, const StoredMsg& msg) {
        return write_message(dir.path, number, msg);
    }

    // Reads a stored message through the folder's store, as the pass does up to the
    // text, without handing it on: header with the Private bit, text scanned.
    kesp::ReadOutcome load(const std::string& path) {
        folder.leave_alone(message);
        fresh_message(kesp::base_name(path));
        std::string report;
        kesp::ReadOutcome outcome = folder.read(message, report);
        EXPECT_EQ(report, "");
        return outcome;
    }

    // The message rewritten in place, as composed now, in a handling of its own; the
    // handling's report when it failed.
    std::string rewrite(const kesp::WarningText* warning = nullptr, const char* diag = nullptr) {
        folder.begin_handling(message);
        folder.rewrite(message, kesp::compose_message(message, warning, diag), false);
        std::string report;
        return folder.finish_handling(message, report) ? "" : report;
    }

    // The kept text: the pieces one after the other.
    std::string kept() const {
        std::string out;
        for (const kesp::TextPiece& piece : message.pieces)
            out.append(reinterpret_cast<const char*>(message.text + piece.position), piece.length);
        return out;
    }
};

} // namespace kesp_test
