// The root file system formatter: an empty ext3 file system with its JBD2 journal, the
// root directory and lost+found, written block by block through write_sector.
#pragma once

#include <stdint.h>

#include "installer/target_disk.h"

// Formats the partition of `sectors` 512-byte sectors that begins at disk sector
// `first_sector`, stamped with the 16-byte `uuid` and the time `now_seconds`. TooLarge or
// NoSpaceLeft (checked before anything is written), the kind of the first failed write,
// or no_error.
ErrorKind format_ext3(TargetDisk& target, uint64_t first_sector, uint64_t sectors,
                      const uint8_t uuid[16], uint32_t now_seconds);
