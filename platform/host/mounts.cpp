// The mount table: `mount` finds the partition in the image's GPT, recognises its file
// system by its signature and opens it; every path is then matched, as text, against the
// mount points, the deepest first. The table ends with the program, everything flushed.
#include "platform/host/mounts.h"

#include <stdint.h>
#include <string.h>

#include "platform/host/calls.h"
#include "platform/host/disks.h"
#include "platform/host/errors.h"
#include "platform/host/paths.h"
#include "runtime/byte_order.h"
#include "runtime/kernel.h"

namespace host {

namespace {

struct Mount {
    std::string point; // normalised: "/" followed by components joined by "/"
    uint64_t disk = 0;
    uint64_t partition = 0;
    std::unique_ptr<MountedFileSystem> fs;
};

std::vector<Mount> mounts;

// The GPT header (sector 1) and its entries: the fields read here.
constexpr uint64_t gpt_header_sector = 1;
constexpr size_t gpt_entries_lba_offset = 72;
constexpr size_t gpt_entry_count_offset = 80;
constexpr size_t gpt_entry_size_offset = 84;
constexpr size_t gpt_entry_first_lba_offset = 32;
constexpr size_t gpt_entry_last_lba_offset = 40;
constexpr size_t gpt_type_guid_bytes = 16;
constexpr char gpt_signature[] = "EFI PART";
constexpr uint32_t gpt_entry_bytes_min = 128;
constexpr uint32_t gpt_entry_count_max = 1024;

// File system signatures: the ext2/3 superblock magic at byte 1024 + 56, the FAT32 type
// text at byte 82 of its boot sector.
constexpr size_t ext_magic_offset = 1024 + 56;
constexpr uint16_t ext_magic = 0xEF53;
constexpr size_t fat32_type_offset = 82;
constexpr char fat32_type[] = "FAT32   ";
constexpr uint64_t probe_sectors = 4;

struct Partition {
    uint64_t first_sector = 0;
    uint64_t sectors = 0;
};

// Partition `number` (from 1, in the order of the GPT entries): NotFound when the table
// has no such used entry, FileSystemCorrupt when there is no GPT.
int64_t find_partition(uint64_t disk, uint64_t number, Partition& out) {
    uint8_t header[sector_bytes];
    HOST_TRY(read_image_sectors(disk, gpt_header_sector, header, 1));
    if (memcmp(header, gpt_signature, 8) != 0) return failure(ErrorKind::FileSystemCorrupt);
    const uint64_t entries_lba = load64_le(header + gpt_entries_lba_offset);
    const uint64_t count = load32_le(header + gpt_entry_count_offset);
    const uint64_t entry_bytes = load32_le(header + gpt_entry_size_offset);
    if (entry_bytes < gpt_entry_bytes_min || entry_bytes > sector_bytes ||
        sector_bytes % entry_bytes != 0 || count > gpt_entry_count_max) {
        return failure(ErrorKind::FileSystemCorrupt);
    }
    if (number == 0 || number > count) return failure(ErrorKind::NotFound);
    const uint64_t per_sector = sector_bytes / entry_bytes;
    uint8_t sector[sector_bytes];
    HOST_TRY(read_image_sectors(disk, entries_lba + (number - 1) / per_sector, sector, 1));
    const uint8_t* entry = sector + ((number - 1) % per_sector) * entry_bytes;
    static constexpr uint8_t unused[gpt_type_guid_bytes] = {};
    if (memcmp(entry, unused, gpt_type_guid_bytes) == 0) return failure(ErrorKind::NotFound);
    const uint64_t first = load64_le(entry + gpt_entry_first_lba_offset);
    const uint64_t last = load64_le(entry + gpt_entry_last_lba_offset);
    if (last < first) return failure(ErrorKind::FileSystemCorrupt);
    out = {first, last - first + 1};
    return 0;
}

std::unique_ptr<MountedFileSystem> open_partition(uint64_t disk, const Partition& partition,
                                                  int64_t& result) {
    uint8_t start[probe_sectors * sector_bytes];
    result = read_image_sectors(disk, partition.first_sector, start, probe_sectors);
    if (result < 0) return nullptr;
    const std::string image = image_of(disk);
    const uint64_t offset = partition.first_sector * sector_bytes;
    if (load16_le(start + ext_magic_offset) == ext_magic) return open_ext3(image, offset, result);
    if (memcmp(start + fat32_type_offset, fat32_type, 8) == 0) {
        return open_fat(image, offset, result);
    }
    result = failure(ErrorKind::NotSupported);
    return nullptr;
}

// The path as "/a/b" by the one path grammar, or false when it cannot be below a mount
// (a bad name or a ".." above the root: the ordinary path rules report those).
bool normalise(std::string_view path, std::string& out) {
    ParsedPath parsed;
    if (parse_path(path, parsed) != 0) return false;
    out.clear();
    for (const std::string_view part : parsed.reached) out += "/" + std::string(part);
    if (out.empty()) out = "/";
    return true;
}

bool is_at_or_below(const std::string& path, const std::string& point) {
    if (point == "/") return true;
    return path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/');
}

Mount* deepest_mount(const std::string& path) {
    Mount* found = nullptr;
    for (Mount& m : mounts) {
        if (is_at_or_below(path, m.point) && (!found || m.point.size() > found->point.size())) {
            found = &m;
        }
    }
    return found;
}

// A mount point may be missing (or unreachable: the mount does not need it) or a
// directory, never a file.
int64_t check_mount_point(const std::string& point) {
    const Route at = resolve(point);
    EntryInfo info;
    if (at.fs->stat(at.path, info) >= 0 && !info.directory) {
        return failure(ErrorKind::NotADirectory);
    }
    return 0;
}

} // namespace

Route resolve(std::string_view path) {
    std::string normal;
    Mount* m = mounts.empty() || !normalise(path, normal) ? nullptr : deepest_mount(normal);
    if (m == nullptr) return {&host_directory(), std::string(path)};
    std::string inner = normal.substr(m->point == "/" ? 1 : m->point.size());
    if (!inner.empty() && inner[0] == '/') inner.erase(0, 1);
    return {m->fs.get(), inner};
}

int64_t route_path_in(GuestMemory& memory, uint64_t address, uint64_t length, Route& at) {
    std::string path;
    HOST_TRY(copy_path_in(memory, address, length, path));
    at = resolve(path);
    return 0;
}

int64_t disk_mounted_at(std::string_view path) {
    std::string normal;
    if (!normalise(path, normal)) return -1;
    for (const Mount& m : mounts) {
        if (m.point == normal) return static_cast<int64_t>(m.disk);
    }
    return -1;
}

int64_t unmount_all(std::string& failed_point) {
    int64_t first_failure = 0;
    while (!mounts.empty()) {
        const int64_t flushed = mounts.back().fs->flush();
        if (flushed < 0 && first_failure == 0) {
            first_failure = flushed;
            failed_point = mounts.back().point;
        }
        mounts.pop_back();
    }
    return first_failure;
}

int64_t mount(GuestMemory& memory, uint64_t disk, uint64_t partition, uint64_t path_address,
              uint64_t path_length) {
    std::string path, point;
    HOST_TRY(copy_path_in(memory, path_address, path_length, path));
    if (path.empty()) return failure(ErrorKind::InvalidPath);
    if (!normalise(path, point)) return failure(ErrorKind::InvalidPath);
    for (const Mount& m : mounts) {
        if (m.point == point || (m.disk == disk && m.partition == partition)) {
            return failure(ErrorKind::DiskInUse);
        }
    }
    if (image_of(disk).empty()) return failure(ErrorKind::NotFound);
    // Mounts are for writing here (the installer's target); a read-only image has none.
    if (disk_read_only(disk)) return failure(ErrorKind::ReadOnlyFileSystem);
    // The running system's partitions are in use already; a second mount would write them
    // behind the running system's back.
    if (disk_holds_system(disk)) return failure(ErrorKind::DiskInUse);
    HOST_TRY(check_mount_point(point));
    Partition found;
    HOST_TRY(find_partition(disk, partition, found));
    int64_t result = 0;
    std::unique_ptr<MountedFileSystem> fs = open_partition(disk, found, result);
    if (fs == nullptr) return result < 0 ? result : failure(ErrorKind::IoError);
    mounts.push_back({point, disk, partition, std::move(fs)});
    mark_mounted(disk);
    return 0;
}

} // namespace host
