// The updater's one 64 KiB input/output buffer. Hashing, copying and receiving from the
// network all pass through it; they never run at the same time, so one buffer serves them
// all. (Directory listings have a larger buffer of their own, in tree_files.cpp.)
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t io_buffer_bytes = 65536;

extern uint8_t io_buffer[io_buffer_bytes];
