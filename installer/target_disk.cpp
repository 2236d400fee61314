// Every sector of an installation goes through write_sector.
#include "installer/target_disk.h"

#include "runtime/console.h"

ErrorKind write_sector(TargetDisk& target, uint64_t sector, const uint8_t* data) {
    const Result<uint64_t> result = kernel::disk_write_sector(target.disk, sector, data);
    if (!result.ok()) return result.error;
    target.written++;
    // Tested after the increment, so a count starting at 0 gives its first dot at 1024 written
    // sectors, the next at 2048.
    if (target.written % sectors_per_progress_dot == 0) console_print(".");
    return no_error;
}
