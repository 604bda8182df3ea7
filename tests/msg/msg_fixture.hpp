// A netmail folder in a temporary directory, with the settings, the Via list and the
// message buffer a message needs to be read and written.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/settings.hpp"
#include "host/files.hpp"
#include "msg/message.hpp"
#include "msg/msgread.hpp"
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

    void SetUp() override {
        kesp::settings = kesp::Settings{};
        kesp::settings.netmail_path = dir.path;
        kesp::settings.akas = {{2, 280, 1, 0}, {21, 1, 100, 0}};
        kesp::via_list = {OWN_VIA, "\r\x01Via Kesp+ 21:1/100"};
        kesp::message = kesp::Message{};
        use_test_message_buffer();
        ::setenv("KESP_CLOCK", FIXED_CLOCK, 1);
        ::unsetenv("TZ");
        ::unsetenv("KESPTZ");
    }

    void TearDown() override { ::unsetenv("KESP_CLOCK"); }

    std::string store(unsigned number, const StoredMsg& msg) {
        return write_message(dir.path, number, msg);
    }

    // Opens a stored message and reads it the way read_msg does up to the text, without
    // handing it on: header with the Private bit, text scanned.
    kesp::TextRead load(const std::string& path) {
        kesp::message.path = path;
        EXPECT_TRUE(kesp::file_open(kesp::message.handle, path, kesp::OPEN_READ_WRITE,
                                    kesp::SHARE_DENY_ALL));
        std::uint8_t raw[kesp::MSG_HEADER_SIZE];
        EXPECT_EQ(kesp::file_read(kesp::message.handle, raw, sizeof raw), 190);
        kesp::message.header = kesp::header_from_bytes(raw);
        kesp::message.header.attribute |= 0x0001;
        kesp::message.header_as_read = kesp::message.header;
        return kesp::read_text(kesp::message.handle, kesp::message);
    }

    // The kept text: the pieces one after the other.
    static std::string kept() {
        std::string out;
        for (const kesp::TextPiece& piece : kesp::message.pieces)
            out.append(reinterpret_cast<const char*>(kesp::message.text + piece.position), piece.length);
        return out;
    }
};

} // namespace kesp_test
