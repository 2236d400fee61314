// Text files between disk and memory: a file is read whole, decoded with replacement
// characters and split into a buffer's lines; a buffer is written whole and committed only
// when all of it was written.
#pragma once

#include <stdint.h>

#include "editor/buffer.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/text.h"

inline constexpr uint64_t MAX_FILE_SIZE = 1572864; // bytes: the largest file that loads

// The file's text, valid UTF-8: each maximal invalid subpart is replaced by U+FFFD. A
// missing file gives the empty text; one over MAX_FILE_SIZE bytes is refused as TooLarge.
Result<Vector<uint8_t>> load_file(Text path);
// Writes the whole text and commits it only when all of it was written, so a failed save
// leaves the old file whole. The change counters are the caller's.
[[nodiscard]] ErrorKind save_buffer(const Buffer& buffer);
// The same, to another file; the buffer's own file is left alone.
[[nodiscard]] ErrorKind save_buffer_to(const Buffer& buffer, Text path);
