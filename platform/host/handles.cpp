// File handles: open for reading, or for writing into a file that only a committed close
// puts in place (file_system.h). A handle is the index in a fixed table plus one, so 0 is
// never a handle.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/calls.h"
#include "platform/host/commit_queue.h"
#include "platform/host/errors.h"
#include "platform/host/file_system.h"
#include "platform/host/guest_copy.h"
#include "platform/host/mounts.h"

namespace host {

namespace {

constexpr size_t handle_count = 64;

struct Handle {
    int fd = -1;                      // reading: the file
    std::unique_ptr<FileWrite> write; // writing: the write, which owns where it collects

    bool in_use() const { return fd >= 0 || write != nullptr; }
};

Handle handles[handle_count];

Handle* find_handle(uint64_t handle) {
    if (handle == 0 || handle > handle_count || !handles[handle - 1].in_use()) return nullptr;
    return &handles[handle - 1];
}

Handle* free_slot() {
    for (Handle& handle : handles) {
        if (!handle.in_use()) return &handle;
    }
    return nullptr;
}

int64_t number_of(const Handle& handle) {
    return &handle - handles + 1;
}

int64_t open_for_reading(const Route& at) {
    // The file as every commit the program made before this call left it.
    if (at.fs == &host_directory()) HOST_TRY(settle_commits_on(at.path, false));
    const int fd = static_cast<int>(HOST_TRY(at.fs->open_read(at.path)));
    Handle* slot = free_slot();
    if (slot == nullptr) {
        (void)::close(fd); // only opened for reading
        return failure(ErrorKind::OutOfMemory);
    }
    slot->fd = fd;
    return number_of(*slot);
}

int64_t open_for_writing(const Route& at) {
    Handle* slot = free_slot();
    if (slot == nullptr) return failure(ErrorKind::OutOfMemory);
    HOST_TRY(at.fs->open_write(at.path, slot->write));
    return number_of(*slot);
}

} // namespace

int64_t open(GuestMemory& memory, uint64_t path_address, uint64_t path_length, uint64_t mode) {
    if (mode != static_cast<uint64_t>(OpenMode::Read) &&
        mode != static_cast<uint64_t>(OpenMode::Write)) {
        return failure(ErrorKind::InvalidArgument);
    }
    Route at;
    HOST_TRY(route_path_in(memory, path_address, path_length, at));
    return mode == static_cast<uint64_t>(OpenMode::Read) ? open_for_reading(at)
                                                         : open_for_writing(at);
}

// Fills the buffer as far as the file goes: fewer bytes than asked only at its end.
int64_t read(GuestMemory& memory, uint64_t handle_number, uint64_t buffer, uint64_t capacity) {
    Handle* handle = find_handle(handle_number);
    if (handle == nullptr || handle->write) return failure(ErrorKind::InvalidArgument);
    return copy_file_out(memory, handle->fd, buffer, capacity);
}

int64_t write(GuestMemory& memory, uint64_t handle_number, uint64_t data, uint64_t length) {
    Handle* handle = find_handle(handle_number);
    if (handle == nullptr || !handle->write) return failure(ErrorKind::InvalidArgument);
    HOST_TRY(handle->write->append(memory, data, length));
    return static_cast<int64_t>(length);
}

int64_t file_size(uint64_t handle_number) {
    Handle* handle = find_handle(handle_number);
    if (handle == nullptr) return failure(ErrorKind::InvalidArgument);
    if (handle->write) return handle->write->size();
    struct stat st;
    if (fstat(handle->fd, &st) != 0) return errno_failure(errno);
    return st.st_size;
}

// The handle is released whatever the result; only a commit can fail.
int64_t close(uint64_t handle_number, uint64_t commit) {
    Handle* handle = find_handle(handle_number);
    if (handle == nullptr || (commit != static_cast<uint64_t>(Commit::Abandon) &&
                              commit != static_cast<uint64_t>(Commit::Keep))) {
        return failure(ErrorKind::InvalidArgument);
    }
    int64_t result = 0;
    if (handle->write == nullptr) {
        (void)::close(handle->fd); // a read handle has nothing to report
    } else if (commit == static_cast<uint64_t>(Commit::Keep)) {
        result = handle->write->commit();
    } else {
        handle->write->abandon();
    }
    *handle = Handle{};
    return result;
}

void abandon_all_handles() {
    for (size_t i = 0; i < handle_count; i++) {
        // Abandoning never fails.
        if (handles[i].in_use()) (void)close(i + 1, static_cast<uint64_t>(Commit::Abandon));
    }
}

} // namespace host
