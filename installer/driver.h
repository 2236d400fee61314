// The install program's main function: load the boot code, find and check the
// disk, ask every question, unmount, then run the writing steps in order. Nothing is
// written before the last answer; from the first sector on, a failure is reported as a
// failed step and leaves the disk in an unknown state.
#pragma once

#include <stdint.h>

#include "runtime/text.h"

// 0 after a complete installation, 1 for every refusal, cancellation and failure.
int32_t run_install(Text disk_name);
