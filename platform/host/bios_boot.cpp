// bios_boot_write: the BIOS boot code of a root goes outside any file system, onto the
// disk that holds that root. The first 440 bytes are the code of sector 0 (the rest of
// that sector, the partition entries and the signature, is kept); the remaining 12288
// bytes fill sectors 34 to 57, the gap the partition table leaves before the first
// partition.
#include <stdint.h>
#include <string>

#include "platform/host/calls.h"
#include "platform/host/disks.h"
#include "platform/host/errors.h"
#include "platform/host/mounts.h"
#include "platform/host/paths.h"
#include "runtime/kernel.h"

namespace host {

namespace {

constexpr size_t sector_code_bytes = 440;
constexpr uint64_t loader_first_sector = 34;
constexpr uint64_t loader_sectors = (bios_boot_bytes - sector_code_bytes) / sector_bytes;
static_assert(sector_code_bytes + loader_sectors * sector_bytes == bios_boot_bytes);

// The disk that holds the root `path`: the disk mounted there, or for "/" the one
// flagged "system".
int64_t disk_holding(const std::string& path) {
    if (const int64_t mounted = disk_mounted_at(path); mounted >= 0) return mounted;
    if (path != "/") return -1;
    return system_disk();
}

} // namespace

int64_t bios_boot_write(GuestMemory& memory, uint64_t path_address, uint64_t path_length,
                        uint64_t data, uint64_t length) {
    std::string path;
    HOST_TRY(copy_path_in(memory, path_address, path_length, path));
    if (length != bios_boot_bytes) return failure(ErrorKind::InvalidArgument);
    uint8_t code[bios_boot_bytes];
    if (data + length < data || !memory.read(data, code, sizeof code)) {
        return failure(ErrorKind::InvalidArgument);
    }
    const int64_t disk = disk_holding(path);
    if (disk < 0) return failure(ErrorKind::NotSupported);
    const auto number = static_cast<uint64_t>(disk);
    // The loader first: a stop between the two writes leaves the old sector code, which
    // still finds a loader where it looks.
    HOST_TRY(
        write_image_sectors(number, loader_first_sector, code + sector_code_bytes, loader_sectors));
    uint8_t sector0[sector_bytes];
    HOST_TRY(read_image_sectors(number, 0, sector0, 1));
    for (size_t i = 0; i < sector_code_bytes; i++) sector0[i] = code[i];
    HOST_TRY(write_image_sectors(number, 0, sector0, 1));
    return static_cast<int64_t>(bios_boot_bytes);
}

} // namespace host
