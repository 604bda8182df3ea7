// libFuzzer entry over the kesp.cfg scanner and parser. A configuration fault that
// ends a real run only sets config_failed here, so the process lives on.
#include <cstddef>
#include <cstdint>

#include "config/kespcfg.hpp"
#include "config/kespcfg_lex.hpp"
#include "config/settings.hpp"
#include "output/output.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kesp::settings = kesp::Settings{};
    kesp::forget_config_errors();   // each input is the configuration of a run of its own
    kesp::settings.config_path = "C:\\KESP\\KESP.CFG";
    kesp::scanner_start_memory(data, size);
    int result = kesp::yyparse();
    // The parser either read to the end or gave up on a fault; the scanner stays ended.
    if ((result != 0) != kesp::config_failed) __builtin_trap();
    if (kesp::yylex() != kesp::TOKEN_END) __builtin_trap();
    return 0;
}
