// Writes into the host's temporary files on a host thread of their own: the program's
// bytes are copied out of its memory at once, and the copy into the page cache (and the
// start of the disk's write-back) happens while the program goes on, hashing or receiving.
// A temporary file's write (host_directory.cpp) starts it when it is opened and drains it
// before it is committed or abandoned, so a commit still sees every byte and every failure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/host/guest_memory.h"

namespace host {

// From now on writes to `fd` may go to the background; `drain_background_writes` must come
// before the descriptor is synced or closed.
void start_background_writes(int fd);

// The `length` bytes of the program at `data` appended at the file's position: the size
// and the position move at once, the bytes follow. A failure of an earlier background
// write of the file is reported here. Result 0 or a failure.
int64_t write_in_background(GuestMemory& memory, uint64_t data, uint64_t length, int fd);

// Waits for every background write of `fd` and stops taking them: 0, or the errno of the
// first that failed.
int drain_background_writes(int fd);

} // namespace host
