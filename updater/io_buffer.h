// The updater's one 64 KiB input/output buffer. Hashing, copying, reading directory
// listings and receiving from the network all pass through it; they never run at the
// same time, so one buffer serves them all.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t io_buffer_bytes = 65536;

extern uint8_t io_buffer[io_buffer_bytes];
