// File handles: open for reading, or for writing into a temporary file beside the target
// that only a committed close puts in place (atomic_write.h). A handle is the index in a
// fixed table plus one, so 0 is never a handle.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/host/atomic_write.h"
#include "platform/host/calls.h"
#include "platform/host/descriptor.h"
#include "platform/host/errors.h"
#include "platform/host/guest_copy.h"
#include "platform/host/mounts.h"
#include "platform/host/paths.h"

namespace host {

namespace {

constexpr size_t handle_count = 64;
constexpr size_t chunk_bytes = 65536;
constexpr uint64_t open_read = 0;
constexpr uint64_t open_write = 1;
constexpr uint64_t commit_abandon = 0;
constexpr uint64_t commit_keep = 1;

struct Handle {
    int fd = -1; // -1: the slot is free
    bool writing = false;
    int dir = -1;            // writing: the target's directory (O_PATH)
    std::string temp_name;   // writing: the temporary file in dir
    std::string target_name; // writing: the name it replaces on commit
    MountedPath mounted;     // writing below a mount point: where a commit puts the data
};

Handle handles[handle_count];

Handle* find_handle(uint64_t handle) {
    if (handle == 0 || handle > handle_count || handles[handle - 1].fd < 0) return nullptr;
    return &handles[handle - 1];
}

int64_t new_handle(Handle&& opened) {
    for (size_t i = 0; i < handle_count; i++) {
        if (handles[i].fd < 0) {
            handles[i] = std::move(opened);
            return static_cast<int64_t>(i + 1);
        }
    }
    return failure(ErrorKind::OutOfMemory);
}

void release(Handle& handle) {
    if (handle.dir >= 0) (void)::close(handle.dir); // an O_PATH lookup descriptor
    handle = Handle{};
}

int64_t open_for_reading(const std::string& path) {
    const MountedPath at = find_mounted(path);
    Descriptor file{
        static_cast<int>(HOST_TRY(at.fs ? open_mounted_read(at) : open_plain_file(path)))};
    Handle handle;
    handle.fd = file.fd;
    const int64_t result = new_handle(std::move(handle));
    if (result > 0) (void)file.release();
    return result;
}

// Below a mount point the data collects in a scratch file until the commit.
int64_t open_mounted_for_writing(const MountedPath& at) {
    Handle handle;
    handle.fd = static_cast<int>(HOST_TRY(open_mounted_write(at)));
    handle.writing = true;
    handle.mounted = at;
    const int fd = handle.fd;
    const int64_t result = new_handle(std::move(handle));
    if (result < 0) (void)::close(fd); // nothing was written to it yet
    return result;
}

int64_t open_for_writing(const std::string& path) {
    if (const MountedPath at = find_mounted(path); at.fs) return open_mounted_for_writing(at);
    Handle handle;
    Descriptor dir{static_cast<int>(HOST_TRY(open_parent(path, handle.target_name)))};
    handle.fd =
        static_cast<int>(HOST_TRY(open_temp_beside(dir.fd, handle.target_name, handle.temp_name)));
    handle.writing = true;
    handle.dir = dir.release();
    const int dir_fd = handle.dir, fd = handle.fd;
    const std::string temp_name = handle.temp_name;
    const int64_t result = new_handle(std::move(handle));
    if (result < 0) {
        abandon_temp(dir_fd, fd, temp_name);
        (void)::close(dir_fd); // a lookup descriptor
    }
    return result;
}

} // namespace

int64_t open(GuestMemory& memory, uint64_t path_address, uint64_t path_length, uint64_t mode) {
    if (mode != open_read && mode != open_write) return failure(ErrorKind::InvalidArgument);
    std::string path;
    HOST_TRY(copy_path_in(memory, path_address, path_length, path));
    return mode == open_read ? open_for_reading(path) : open_for_writing(path);
}

// Fills the buffer as far as the file goes: fewer bytes than asked only at its end.
int64_t read(GuestMemory& memory, uint64_t handle_number, uint64_t buffer, uint64_t capacity) {
    Handle* handle = find_handle(handle_number);
    if (handle == nullptr || handle->writing) return failure(ErrorKind::InvalidArgument);
    static uint8_t chunk[chunk_bytes];
    uint64_t done = 0;
    while (done < capacity) {
        const size_t want = std::min<uint64_t>(chunk_bytes, capacity - done);
        const ssize_t got = ::read(handle->fd, chunk, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno_failure(errno);
        if (got == 0) break;
        HOST_TRY(copy_out(memory, buffer + done, chunk, static_cast<size_t>(got)));
        done += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(done);
}

int64_t write(GuestMemory& memory, uint64_t handle_number, uint64_t data, uint64_t length) {
    Handle* handle = find_handle(handle_number);
    if (handle == nullptr || !handle->writing) return failure(ErrorKind::InvalidArgument);
    HOST_TRY(copy_in_to_file(memory, data, length, handle->fd));
    return static_cast<int64_t>(length);
}

int64_t file_size(uint64_t handle_number) {
    Handle* handle = find_handle(handle_number);
    if (handle == nullptr) return failure(ErrorKind::InvalidArgument);
    struct stat st;
    if (fstat(handle->fd, &st) != 0) return errno_failure(errno);
    return st.st_size;
}

// The handle is released whatever the result; only a commit can fail.
int64_t close(uint64_t handle_number, uint64_t commit) {
    Handle* handle = find_handle(handle_number);
    if (handle == nullptr || (commit != commit_abandon && commit != commit_keep)) {
        return failure(ErrorKind::InvalidArgument);
    }
    int64_t result = 0;
    if (!handle->writing) {
        (void)::close(handle->fd); // a read handle has nothing to report
    } else if (handle->mounted.fs != nullptr) {
        if (commit == commit_keep) {
            result = commit_mounted_write(handle->mounted, handle->fd);
        } else {
            (void)::close(handle->fd); // a scratch file: abandoning it is all there is to do
        }
    } else if (commit == commit_keep) {
        result = commit_temp(handle->dir, handle->fd, handle->temp_name, handle->target_name);
    } else {
        abandon_temp(handle->dir, handle->fd, handle->temp_name);
    }
    release(*handle);
    return result;
}

void abandon_all_handles() {
    for (size_t i = 0; i < handle_count; i++) {
        if (handles[i].fd >= 0) (void)close(i + 1, commit_abandon); // abandoning never fails
    }
}

} // namespace host
