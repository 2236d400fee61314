// Copies between the program's memory and the host kernel, always through GuestMemory. A
// range the program cannot give or take is InvalidArgument.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>

#include "platform/host/guest_memory.h"
#include "runtime/error.h"

namespace host {

// The host kernel moves file and network data through buffers of this size.
inline constexpr size_t chunk_bytes = 65536;

// The bytes at [address, address + length) into `out`; a text longer than `max_bytes`
// fails with `too_long`. Result 0 or a failure.
int64_t copy_text_in(GuestMemory& memory, uint64_t address, uint64_t length, size_t max_bytes,
                     ErrorKind too_long, std::string& out);

// `length` bytes to the program at `address`. Result 0 or a failure.
int64_t copy_out(GuestMemory& memory, uint64_t address, const void* bytes, size_t length);

// An answer text into the program's buffer of `capacity` bytes: the bytes written, or
// TooLarge (nothing written) when it does not fit.
int64_t copy_answer_out(GuestMemory& memory, uint64_t address, uint64_t capacity,
                        std::string_view answer);

// A directory listing into the program's buffer: the whole lines that fit are written; the
// bytes written, or TooLarge when some lines did not fit.
int64_t copy_listing_out(GuestMemory& memory, uint64_t address, uint64_t capacity,
                         const std::string& listing);

// `length` bytes of the program at `data` written at the file's position, which moves past
// them (a mount's scratch file; a host temporary file takes its bytes through the
// background writer, background_write.h). Result 0 or a failure.
int64_t copy_in_to_file(GuestMemory& memory, uint64_t data, uint64_t length, int fd);

// The file's bytes, from where `fd` stands, into the program's buffer until the buffer is
// full or the file ends: the bytes copied, or a failure.
int64_t copy_file_out(GuestMemory& memory, int fd, uint64_t address, uint64_t capacity);

} // namespace host
