// Copies one file through a static 64 KiB buffer, making the copy visible only when all
// of it was written.
#pragma once

#include "runtime/error.h"
#include "runtime/text.h"

inline constexpr size_t copy_buffer_bytes = 65536;

// no_error, or the kind of the first failure.
ErrorKind copy_file(Text source, Text destination);
// The same through a caller's buffer (the updater shares one between copying and hashing).
ErrorKind copy_file_with(Text source, Text destination, uint8_t* buffer, size_t capacity);
