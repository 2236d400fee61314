// The one interface behind every call on a path: the host directory (the sandbox below
// HALVEX_ROOT) and the file systems mounted from disk images are each a FileSystem, and a
// path is routed to exactly one of them (mounts.h) before the call does anything else.
#pragma once

#include <memory>
#include <stdint.h>
#include <string>
#include <vector>

#include "platform/host/guest_memory.h"
#include "runtime/kernel.h"

namespace host {

// The bits of a mode that set_owner_mode takes and stat shows.
inline constexpr uint32_t permission_bits = 07777;

// What a stat or a listing tells about one entry.
struct EntryInfo {
    bool directory = false;
    bool link = false; // stat only: the path ends in a symbolic link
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

// A write in progress, which owns where its content collects (a temporary file beside the
// target, or a scratch file of a mount): nothing is visible until the commit. Commit and
// abandon end the write, whatever their result; a write is not used after them.
class FileWrite {
  public:
    virtual ~FileWrite() = default;
    // The program's `length` bytes at `data` appended. 0 or a failure.
    virtual int64_t append(GuestMemory& memory, uint64_t data, uint64_t length) = 0;
    // The bytes appended so far, or a failure.
    virtual int64_t size() = 0;
    // Puts the whole content in place. 0 or a failure, which replaces nothing.
    virtual int64_t commit() = 0;
    virtual void abandon() = 0;
};

// Paths are the file system's own: the path as the program gave it for the host directory,
// the path inside it without a leading "/" for a mount ("" is its root). Every operation
// returns 0 (or a count, or a descriptor) or a failure (errors.h).
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual int64_t stat(const std::string& path, EntryInfo& info) = 0;
    // The entries of a directory, "." and ".." left out, in no particular order.
    virtual int64_t list(const std::string& path, std::vector<ListedEntry>& entries) = 0;
    // A new empty file or directory; AlreadyExists when the name is taken.
    virtual int64_t create(const std::string& path, CreateKind kind) = 0;
    // A descriptor that reads the file's content from its start; a directory is
    // IsADirectory.
    virtual int64_t open_read(const std::string& path) = 0;
    // Starts replacing the whole content of the file at `path` (created when missing) with
    // what is appended to `write`. 0 or a failure.
    virtual int64_t open_write(const std::string& path, std::unique_ptr<FileWrite>& write) = 0;
    // A file, or a directory when it is empty.
    virtual int64_t remove(const std::string& path) = 0;
    // The entry keeps its directory and takes `new_name`, which must be free.
    virtual int64_t rename(const std::string& path, const std::string& new_name) = 0;
    virtual int64_t set_owner_mode(const std::string& path, uint32_t uid, uint32_t gid,
                                   uint32_t mode) = 0;
};

// The host directory: the paths the mounts do not take.
FileSystem& host_directory();

} // namespace host
