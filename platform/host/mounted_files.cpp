// The calls on paths below a mount point: the same arguments, answers and errors as on
// host files (files.cpp, handles.cpp), served by the mounted file system. Contents pass
// through scratch files in memory, so a write reaches the file system only when it is
// committed, whole.
#include <errno.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "platform/host/atomic_write.h"
#include "platform/host/descriptor.h"
#include "platform/host/errors.h"
#include "platform/host/guest_copy.h"
#include "platform/host/mounts.h"
#include "platform/host/names.h"

namespace host {

namespace {

constexpr size_t chunk_bytes = 65536;
constexpr uint64_t create_file = 0;
constexpr uint64_t create_directory = 1;

int64_t scratch_file() {
    const int fd = memfd_create("halvex-mounted", MFD_CLOEXEC);
    return fd < 0 ? errno_failure(errno) : fd;
}

std::string line_of(const ListedEntry& entry) {
    char text[64];
    snprintf(text, sizeof text, "%c %llu %lld ", entry.info.directory ? 'd' : 'f',
             static_cast<unsigned long long>(entry.info.size),
             static_cast<long long>(std::max<int64_t>(entry.info.mtime, 0)));
    return text + entry.name + "\n";
}

bool listed_name(const std::string& name) {
    return !is_dot_name(name) && !is_temp_name(name) && valid_name(name) &&
           name.find('\n') == name.npos;
}

// The parent of a name that a write will give content to must be a directory, and the
// name must not be one.
int64_t check_writable_name(const MountedPath& at) {
    if (at.inner.empty()) return failure(ErrorKind::IsADirectory);
    const size_t slash = at.inner.rfind('/');
    EntryInfo info;
    HOST_TRY(at.fs->stat(slash == at.inner.npos ? "" : at.inner.substr(0, slash), info));
    if (!info.directory) return failure(ErrorKind::NotADirectory);
    if (at.fs->stat(at.inner, info) == 0 && info.directory) {
        return failure(ErrorKind::IsADirectory);
    }
    return 0;
}

} // namespace

int64_t mounted_read_file(GuestMemory& memory, const MountedPath& at, uint64_t buffer,
                          uint64_t capacity) {
    const Descriptor content{static_cast<int>(HOST_TRY(open_mounted_read(at)))};
    const off_t size = lseek(content.fd, 0, SEEK_END);
    if (size < 0) return errno_failure(errno);
    if (static_cast<uint64_t>(size) > capacity) return failure(ErrorKind::TooLarge);
    static uint8_t chunk[chunk_bytes];
    for (off_t done = 0; done < size;) {
        const ssize_t got = pread(content.fd, chunk, sizeof chunk, done);
        if (got <= 0) return got < 0 ? errno_failure(errno) : failure(ErrorKind::IoError);
        HOST_TRY(copy_out(memory, buffer + done, chunk, static_cast<size_t>(got)));
        done += got;
    }
    return size;
}

int64_t mounted_list_dir(GuestMemory& memory, const MountedPath& at, uint64_t buffer,
                         uint64_t capacity) {
    std::vector<ListedEntry> entries;
    HOST_TRY(at.fs->list(at.inner, entries));
    std::sort(entries.begin(), entries.end(),
              [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    std::string listing;
    for (const ListedEntry& entry : entries) {
        if (listed_name(entry.name)) listing += line_of(entry);
    }
    return copy_listing_out(memory, buffer, capacity, listing);
}

int64_t mounted_stat(GuestMemory& memory, const MountedPath& at, uint64_t buffer,
                     uint64_t capacity) {
    EntryInfo info;
    HOST_TRY(at.fs->stat(at.inner, info));
    char text[128];
    snprintf(text, sizeof text, "%c %llu %lld %o %u %u", info.directory ? 'd' : 'f',
             static_cast<unsigned long long>(info.size),
             static_cast<long long>(std::max<int64_t>(info.mtime, 0)), info.mode, info.uid,
             info.gid);
    return copy_answer_out(memory, buffer, capacity, text);
}

int64_t mounted_create(const MountedPath& at, uint64_t kind) {
    if (kind != create_file && kind != create_directory) {
        return failure(ErrorKind::InvalidArgument);
    }
    return at.fs->create(at.inner, kind == create_directory);
}

int64_t mounted_write_file(GuestMemory& memory, const MountedPath& at, uint64_t data,
                           uint64_t length) {
    const int64_t fd = HOST_TRY(open_mounted_write(at));
    const Descriptor content{static_cast<int>(fd)};
    HOST_TRY(copy_in_to_file(memory, data, length, content.fd));
    HOST_TRY(at.fs->replace(at.inner, content.fd));
    return static_cast<int64_t>(length);
}

int64_t mounted_remove(const MountedPath& at) {
    return at.fs->remove(at.inner);
}

int64_t mounted_rename(const MountedPath& at, const std::string& new_name) {
    return at.fs->rename(at.inner, new_name);
}

int64_t mounted_set_owner_mode(const MountedPath& at, uint64_t owner, uint64_t mode) {
    return at.fs->set_owner_mode(at.inner, static_cast<uint32_t>(owner & 0xFFFFFFFF),
                                 static_cast<uint32_t>(owner >> 32), static_cast<uint32_t>(mode));
}

int64_t open_mounted_read(const MountedPath& at) {
    EntryInfo info;
    HOST_TRY(at.fs->stat(at.inner, info));
    if (info.directory) return failure(ErrorKind::IsADirectory);
    Descriptor content{static_cast<int>(HOST_TRY(scratch_file()))};
    HOST_TRY(at.fs->read_into(at.inner, content.fd));
    if (lseek(content.fd, 0, SEEK_SET) < 0) return errno_failure(errno);
    return content.release();
}

int64_t open_mounted_write(const MountedPath& at) {
    HOST_TRY(check_writable_name(at));
    return scratch_file();
}

int64_t commit_mounted_write(const MountedPath& at, int fd) {
    const Descriptor content{fd};
    return at.fs->replace(at.inner, content.fd);
}

} // namespace host
