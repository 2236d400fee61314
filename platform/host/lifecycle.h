// The program's end, whichever way it comes: open write handles abandoned, mounts flushed,
// the console put back, the process ended with the status's low 8 bits. The start is
// host_kernel_start (host_kernel.h), also here.
#pragma once

#include <stdint.h>

#include "platform/host/console.h"

namespace host {

[[noreturn]] void end_program(int64_t status, Ending ending);

// The status the program ends with once its handles are abandoned and its mounts written
// out. A file system that cannot be written out fails the run: the program has ended and
// cannot say so, so the host kernel names the mount point on stderr, and a run that would
// have ended with success ends with 1.
int64_t status_after_unmount(int64_t status);

} // namespace host
