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

#include "platform/host/guest_memory.h"

namespace host {

// What a stat or a listing tells about one entry.
struct EntryInfo {
    bool directory = false;
    uint64_t size = 0;
    int64_t mtime = 0; // seconds
    uint32_t mode = 0; // permission bits, 07777 at most
    uint32_t uid = 0;
    uint32_t gid = 0;
};

struct ListedEntry {
    std::string name;
    EntryInfo info;
};

// One mounted file system. Paths are inside it, without a leading "/": "" is its root,
// "system/users" a file below it. Every operation returns 0 (or a count) or a failure.
class MountedFileSystem {
  public:
    virtual ~MountedFileSystem() = default;
    virtual int64_t stat(const std::string& path, EntryInfo& info) = 0;
    // The entries of a directory, "." and ".." left out, in no particular order.
    virtual int64_t list(const std::string& path, std::vector<ListedEntry>& entries) = 0;
    // A new empty file or directory; AlreadyExists when the name is taken.
    virtual int64_t create(const std::string& path, bool directory) = 0;
    // The file's content appended to the host file `fd`.
    virtual int64_t read_into(const std::string& path, int fd) = 0;
    // The host file `fd`, read from its start, becomes the whole content of the file at
    // `path` (created when missing). Nothing is replaced unless all of it was written.
    virtual int64_t replace(const std::string& path, int fd) = 0;
    virtual int64_t remove(const std::string& path) = 0;
    // The entry keeps its directory and takes `new_name`, which must be free.
    virtual int64_t rename(const std::string& path, const std::string& new_name) = 0;
    virtual int64_t set_owner_mode(const std::string& path, uint32_t uid, uint32_t gid,
                                   uint32_t mode) = 0;
    // Writes everything out; the object is not used afterwards.
    virtual int64_t flush() = 0;
};

// The two kinds of file system a partition can hold; `offset` is the partition's first
// byte in the image. The file system, or null with the failure in `result`.
std::unique_ptr<MountedFileSystem> open_ext3(const std::string& image, uint64_t offset,
                                             int64_t& result);
std::unique_ptr<MountedFileSystem> open_fat(const std::string& image, uint64_t offset,
                                            int64_t& result);

// Where a path of the program lands: the file system that holds it and the path inside
// it, or no file system when the path is not at or below a mount point.
struct MountedPath {
    MountedFileSystem* fs = nullptr;
    std::string inner;
};
MountedPath find_mounted(std::string_view path);

// The disk mounted exactly at `path`, or -1.
int64_t disk_mounted_at(std::string_view path);

// Flushes and forgets every mount (the program's end, or a new configuration).
void unmount_all();

// The calls on mounted paths, with the same arguments and answers as files.cpp.
int64_t mounted_read_file(GuestMemory& memory, const MountedPath& at, uint64_t buffer,
                          uint64_t capacity);
int64_t mounted_list_dir(GuestMemory& memory, const MountedPath& at, uint64_t buffer,
                         uint64_t capacity);
int64_t mounted_stat(GuestMemory& memory, const MountedPath& at, uint64_t buffer,
                     uint64_t capacity);
int64_t mounted_create(const MountedPath& at, uint64_t kind);
int64_t mounted_write_file(GuestMemory& memory, const MountedPath& at, uint64_t data,
                           uint64_t length);
int64_t mounted_remove(const MountedPath& at);
int64_t mounted_rename(const MountedPath& at, const std::string& new_name);
int64_t mounted_set_owner_mode(const MountedPath& at, uint64_t owner, uint64_t mode);

// Handles on mounted files. Reading: a host file holding the content, read from its
// start. Writing: a host file that gets the data; commit_mounted_write puts it in place.
int64_t open_mounted_read(const MountedPath& at);
int64_t open_mounted_write(const MountedPath& at);
int64_t commit_mounted_write(const MountedPath& at, int fd);

} // namespace host
