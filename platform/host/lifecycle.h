// The program's end, whichever way it comes: open write handles abandoned, the console
// put back, the process ended with the status's low 8 bits.
#pragma once

#include "platform/host/console.h"

namespace host {

[[noreturn]] void end_program(int64_t status, Ending ending);

} // namespace host
