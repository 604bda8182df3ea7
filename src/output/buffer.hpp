// The message buffer: allocated once at start and lent to the other modules. It is the
// text buffer of the message under processing; its first 30720 bytes also serve as the
// read buffer of the nodelist files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kesp {

constexpr std::size_t MESSAGE_BUFFER_SIZE = 49152;
constexpr std::size_t LIST_READ_BUFFER_SIZE = 30720;

// MESSAGE_BUFFER_SIZE + 1 bytes once allocated (one more for the terminating NUL of a
// text), empty before and after its release.
extern std::vector<std::uint8_t> message_buffer;
// Allocates it; false when the memory is not there.
bool allocate_message_buffer();
// Releases the message buffer (before an out-of-memory box is drawn).
void release_message_buffer();

} // namespace kesp
