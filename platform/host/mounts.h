// Mounted partitions: the file systems found in GPT partitions of the disk images, each
// at a path of the Halvex root. Every call on a path at or below a mount point acts on
// that file system instead of on host files; everything written is flushed when the
// program ends.
#pragma once

#include <memory>
#include <stdint.h>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/file_system.h"
#include "platform/host/guest_memory.h"

namespace host {

// A file system of a partition. Contents pass through scratch files in memory: a read
// copies the whole file out first, a write collects in one and reaches the file system
// only when it is committed, whole (mounted_files.cpp).
class MountedFileSystem : public FileSystem {
  public:
    // The file's content appended to the host file `fd`.
    virtual int64_t read_into(const std::string& path, int fd) = 0;
    // The host file `fd`, read from its start, becomes the whole content of the file at
    // `path` (created when missing). Nothing is replaced unless all of it was written.
    virtual int64_t replace(const std::string& path, int fd) = 0;
    // Writes everything out; the object is not used afterwards.
    virtual int64_t flush() = 0;

    int64_t open_read(const std::string& path) override;
    int64_t open_write(const std::string& path, std::unique_ptr<FileWrite>& write) override;
};

// "a/b/c" as "a/b" and "c"; a path without "/" has the parent "".
void split_parent(const std::string& path, std::string& parent, std::string& name);

// The two kinds of file system a partition can hold; `offset` is the partition's first
// byte in the image. The file system, or null with the failure in `result`.
std::unique_ptr<MountedFileSystem> open_ext3(const std::string& image, uint64_t offset,
                                             int64_t& result);
std::unique_ptr<MountedFileSystem> open_fat(const std::string& image, uint64_t offset,
                                            int64_t& result);

// Where a path of the program lands: the file system that holds it and the path that file
// system knows it by. Paths at or below a mount point go to that mount (the deepest one),
// all others to the host directory as they are.
struct Route {
    FileSystem* fs = nullptr;
    std::string path;
};
Route resolve(std::string_view path);
// The program's path at [address, address + length) copied in (paths.h) and routed.
// Result 0 or the failure of the copy.
int64_t route_path_in(GuestMemory& memory, uint64_t address, uint64_t length, Route& at);

// The disk mounted exactly at `path`, or -1.
int64_t disk_mounted_at(std::string_view path);

// Flushes and forgets every mount (the program's end, or a new configuration), the deepest
// first. Result 0, or the failure of the first flush that failed, with its mount point in
// `failed_point`.
int64_t unmount_all(std::string& failed_point);

} // namespace host
