// The disk being installed, and the one path through which every sector reaches it. The
// progress dots are printed here, one per 1024 sectors written.
#pragma once

#include <stdint.h>

#include "runtime/error.h"
#include "runtime/kernel.h"
#include "runtime/text.h"

struct TargetDisk {
    Text name;        // the disk's name, as the user gave it
    uint64_t disk;    // the disk number of the kernel's disk list
    uint64_t sectors; // the disk's size in 512-byte sectors
    uint64_t written; // sectors written so far in this run
};

inline constexpr uint64_t sectors_per_progress_dot = 1024;

// One 512-byte sector at an absolute sector number: no_error, or the kernel's kind (then
// nothing is counted or printed).
ErrorKind write_sector(TargetDisk& target, uint64_t sector, const uint8_t* data);

// The failure of one installation step: what was being done, and why it failed.
struct StepError {
    Text step;
    ErrorKind kind;
};
