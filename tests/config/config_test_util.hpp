// Helpers of the configuration tests: a clean Settings record, and a configuration
// text run through the scanner or the parser with standard output and standard error
// captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/kespcfg.hpp"
#include "config/kespcfg_lex.hpp"
#include "config/settings.hpp"

namespace kesp_test {

// Resets the settings to their defaults; the configuration file is C:\KESP\KESP.CFG.
inline void fresh_settings() {
    kesp::settings = kesp::Settings{};
    kesp::settings.config_path = "C:\\KESP\\KESP.CFG";
}

struct Scanned {
    int kind;
    std::string text;
    unsigned line;
    friend bool operator==(const Scanned&, const Scanned&) = default;
};

struct Captured {
    std::string out;
    std::string err;
};

// Every token of `text` up to the end of the input.
inline std::vector<Scanned> scan_all(const std::string& text, Captured* io = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kesp::scanner_start_memory(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::vector<Scanned> tokens;
    for (int guard = 0; guard < 100000; ++guard) {
        int kind = kesp::yylex();
        if (kind == kesp::TOKEN_END) break;
        tokens.push_back({kind, kesp::yytext, kesp::token_line});
    }
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    if (io) *io = {out, err};
    return tokens;
}

// yyparse over `text`; returns its result.
inline int parse_text(const std::string& text, Captured* io = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kesp::scanner_start_memory(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    int result = kesp::yyparse();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    if (io) *io = {out, err};
    return result;
}

} // namespace kesp_test
