// The nodelist and pointlist line rules on arbitrary bytes: the input is split into
// pieces at LF and every 255 bytes, as the list reader would hand them out; the first
// byte picks nodelist or pointlist.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nodelist/listline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kesp;
    if (size == 0) return 0;
    if (settings.akas.empty()) settings.akas = {{2, 280, 1, 0}, {2, 280, 2, 0}};
    ZoneBitmap zones{};
    ListContext ctx = start_list(data[0] & 1 ? LIST_POINTLIST : LIST_NODELIST, 0);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        if (end - start > LIST_LINE_MAX) end = start + LIST_LINE_MAX;
        list_line(ctx, bytes.substr(start, end - start), zones);
        start = end;
    }
    return 0;
}
