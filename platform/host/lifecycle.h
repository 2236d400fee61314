// The program's end, whichever way it comes: open write handles abandoned, mounts flushed,
// the console put back, the process ended with the status's low 8 bits. The start is
// host_kernel_start (host_kernel.h), also here.
#pragma once

#include <stdint.h>

#include "platform/host/console.h"

namespace host {

[[noreturn]] void end_program(int64_t status, Ending ending);

} // namespace host
