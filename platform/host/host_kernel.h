// The host kernel: every numbered kernel call served on Linux, with the settings of the
// host process's environment (HALVEX_ROOT, HALVEX_DISKS, HALVEX_FAULT; see README.md in
// this folder).
#pragma once

#include <stdint.h>

#include "platform/host/guest_memory.h"

// Reads the settings and takes the console (raw mode on a terminal, restored on every
// way out). Called once before the program starts.
void host_kernel_start();

// Serves one call; the result is the call's value or a negative error number.
int64_t host_kernel_call(GuestMemory& memory, uint64_t number, uint64_t a, uint64_t b, uint64_t c,
                         uint64_t d);

// Waits until every commit the program made is in place and flushed (they finish behind
// the program): what another process sees of the files is then what the program sees. For
// tests and drivers that look from outside.
void host_kernel_wait_for_commits();

// Ends the program: flushes mounts, restores the console, exits with the status.
[[noreturn]] void host_kernel_exit(int64_t status);
