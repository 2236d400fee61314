// The program's end, whichever way it comes: open write handles abandoned, mounts flushed,
// the console put back, the process ended with the status's low 8 bits. The start is
// host_kernel_start (host_kernel.h), also here.
#pragma once

#include <stdint.h>

#include "platform/host/console.h"

namespace host {

// The end of the console's input ends the program as a hang-up would: 128 + SIGHUP, as a
// shell shows it.
inline constexpr int64_t hang_up_status = 129;

[[noreturn]] void end_program(int64_t status, Ending ending);

} // namespace host
