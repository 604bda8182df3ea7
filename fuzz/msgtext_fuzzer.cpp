// Message texts of any bytes through the conversion, the kludge scan and the Via-line
// checks: the pieces must stay inside the text, in order and apart.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/settings.hpp"
#include "msg/message.hpp"
#include "msg/text.hpp"
#include "msg/via.hpp"
#include "output/buffer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> buffer(kesp::MESSAGE_BUFFER_SIZE + 1);
    if (size > kesp::MESSAGE_BUFFER_SIZE) return 0;
    kesp::settings.akas = {{2, 280, 1, 0}};
    kesp::settings.domain_map = size % 2 == 0;
    kesp::via_list = {"\r\x01Via Kesp+ 2:280/1"};
    kesp::Message m;
    m.text = buffer.data();
    std::memcpy(buffer.data(), data, size);
    kesp::convert_text(m, static_cast<std::uint32_t>(size));

    std::uint32_t end = 0;
    for (const kesp::TextPiece& piece : m.pieces) {
        if (piece.length == 0 || piece.position < end || piece.position + piece.length > m.text_length)
            std::abort();
        end = piece.position + piece.length;
    }
    if (auto via = kesp::find_own_via(m)) kesp::check_route_error(m, *via);
    return 0;
}
