// The disks of the host kernel: image files named by HALVEX_DISKS, in the order given,
// which is also the disk numbering of the disk calls. An image's size in 512-byte sectors
// is its file size when the program starts.
#pragma once

#include <stdint.h>
#include <string>
#include <string_view>

#include "platform/host/guest_memory.h"

namespace host {

// Replaces the disks with those of `setting`, "name=image[:ro][:mounted][:system][:desc=text]"
// entries separated by ",", opening every image (read-only for ":ro"). Returns "" or what
// is wrong; no disk is then in force.
std::string set_disks(std::string_view setting);

// Lines "name sectors mounted writable description" (flags 0 or 1, the description left
// out when empty); TooLarge when they do not fit the capacity.
int64_t list_disks(GuestMemory& memory, uint64_t buffer, uint64_t capacity);

// One 512-byte pwrite at sector x 512 of the image; ReadOnlyFileSystem on a ":ro" disk and
// DiskInUse on the ":system" disk.
int64_t disk_write_sector(GuestMemory& memory, uint64_t disk, uint64_t sector, uint64_t data);

// DiskInUse for the disk flagged "system"; otherwise clears the mounted flag.
int64_t disk_unmount(uint64_t disk);

// For the host kernel's own writes outside any file system (bios_boot_write): the number
// of the disk flagged "system" (-1 when none is), and whole sectors of a disk's image read
// or written in place, the writes made durable. Result 0 or a failure.
int64_t system_disk();
int64_t read_image_sectors(uint64_t disk, uint64_t first, uint8_t* bytes, uint64_t count);
int64_t write_image_sectors(uint64_t disk, uint64_t first, const uint8_t* bytes, uint64_t count);

// For mounts: the host path of a disk's image ("" for no such disk), whether it is
// read-only, and the mounted flag set again once a partition of it is mounted.
std::string image_of(uint64_t disk);
bool disk_read_only(uint64_t disk);
bool disk_holds_system(uint64_t disk);
void mark_mounted(uint64_t disk);

} // namespace host
