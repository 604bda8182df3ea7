// The message buffer.
#include "output/buffer.hpp"

#include <new>

namespace kesp {

std::vector<std::uint8_t> message_buffer;

bool allocate_message_buffer() {
    try {
        // A repeated call zeroes all 49153 bytes again, wiping any text held.
        message_buffer.assign(MESSAGE_BUFFER_SIZE + 1, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void release_message_buffer() {
    message_buffer.clear();
    // clear() alone keeps the capacity; this request is what lets the memory go back.
    message_buffer.shrink_to_fit();
}

} // namespace kesp
