// The one interface behind every call on a path: the host directory (the sandbox below
// HALVEX_ROOT) and the file systems mounted from disk images are each a FileSystem, and a
// path is routed to exactly one of them (mounts.h) before the call does anything else.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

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

// A write in progress. `fd` takes the new content; the rest is the file system's record
// of where a commit puts it.
struct PendingWrite {
    int fd = -1;
    int dir = -1;          // the host directory: the target's directory (O_PATH)
    std::string temp_name; // the host directory: the temporary file in `dir`
    std::string target;    // the name in `dir` (host directory) or the path (a mount)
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
    // Starts replacing the whole content of the file at `path` (created when missing):
    // the data goes to `write.fd`, and nothing is visible until commit_write.
    virtual int64_t open_write(const std::string& path, PendingWrite& write) = 0;
    // Puts the written content in place. Both end the write and close its descriptors,
    // whatever the result.
    virtual int64_t commit_write(PendingWrite& write) = 0;
    virtual void abandon_write(PendingWrite& write) = 0;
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
