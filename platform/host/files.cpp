// The calls on paths: whole-file read and write, listing, stat, create, remove, rename,
// owner and mode. Each call routes its path once (mounts.h) and then acts on that one file
// system; the text answers are formatted here, the same for every file system.
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/atomic_write.h"
#include "platform/host/calls.h"
#include "platform/host/commit_queue.h"
#include "platform/host/descriptor.h"
#include "platform/host/durability.h"
#include "platform/host/errors.h"
#include "platform/host/file_system.h"
#include "platform/host/guest_copy.h"
#include "platform/host/mounts.h"
#include "platform/host/names.h"

namespace host {

namespace {

// A name of 64 characters of up to four bytes each.
constexpr size_t name_bytes_max = name_characters_max * 4;

int64_t read_some(int fd, void* buffer, size_t length) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, length);
        if (n >= 0) return n;
        if (errno != EINTR) return errno_failure(errno);
    }
}

// The fields every text answer shares: kind, size, modification time in seconds.
std::string kind_size_mtime(const EntryInfo& info) {
    char text[64];
    snprintf(text, sizeof text, "%c %llu %lld",
             info.link        ? 'l'
             : info.directory ? 'd'
                              : 'f',
             static_cast<unsigned long long>(info.size),
             static_cast<long long>(std::max<int64_t>(info.mtime, 0)));
    return text;
}

// "kind size mtime name\n"
std::string listing_line(const ListedEntry& entry) {
    return kind_size_mtime(entry.info) + " " + entry.name + "\n";
}

// "kind size mtime mode-octal uid gid", without a line feed.
std::string stat_line(const EntryInfo& info) {
    char owner[64];
    snprintf(owner, sizeof owner, " %o %u %u", info.mode, info.uid, info.gid);
    return kind_size_mtime(info) + owner;
}

// The names a program can reach: the Halvex name rule holds and the line format can
// carry them; our own temporary files are not entries yet.
bool listed_name(std::string_view name) {
    return !is_dot_name(name) && !is_temp_name(name) && valid_name(name) &&
           name.find('\n') == name.npos;
}

// A read of the host directory sees every commit the program made before it.
int64_t settle(const Route& at, bool listing) {
    return at.fs == &host_directory() ? settle_commits_on(at.path, listing) : 0;
}

} // namespace

int64_t read_file(GuestMemory& memory, uint64_t path_address, uint64_t path_length, uint64_t buffer,
                  uint64_t capacity) {
    Route at;
    HOST_TRY(route_path_in(memory, path_address, path_length, at));
    HOST_TRY(settle(at, false));
    const Descriptor file{static_cast<int>(HOST_TRY(at.fs->open_read(at.path)))};
    const int64_t done = HOST_TRY(copy_file_out(memory, file.fd, buffer, capacity));
    if (static_cast<uint64_t>(done) < capacity) return done;
    // The buffer is full: one more byte tells whether the file is longer.
    uint8_t extra;
    if (HOST_TRY(read_some(file.fd, &extra, 1)) > 0) return failure(ErrorKind::TooLarge);
    return done;
}

// Lines "kind size mtime name\n" sorted by name. A listing longer than the buffer is
// TooLarge; the whole lines that fit are written all the same.
int64_t list_dir(GuestMemory& memory, uint64_t path_address, uint64_t path_length, uint64_t buffer,
                 uint64_t capacity) {
    Route at;
    HOST_TRY(route_path_in(memory, path_address, path_length, at));
    HOST_TRY(settle(at, true));
    std::vector<ListedEntry> entries;
    HOST_TRY(at.fs->list(at.path, entries));
    std::erase_if(entries, [](const ListedEntry& entry) { return !listed_name(entry.name); });
    std::sort(entries.begin(), entries.end(),
              [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    std::string listing;
    for (const ListedEntry& entry : entries) listing += listing_line(entry);
    return copy_listing_out(memory, buffer, capacity, listing);
}

int64_t stat(GuestMemory& memory, uint64_t path_address, uint64_t path_length, uint64_t buffer,
             uint64_t capacity) {
    Route at;
    HOST_TRY(route_path_in(memory, path_address, path_length, at));
    HOST_TRY(settle(at, false));
    EntryInfo info;
    HOST_TRY(at.fs->stat(at.path, info));
    return copy_answer_out(memory, buffer, capacity, stat_line(info));
}

int64_t create(GuestMemory& memory, uint64_t path_address, uint64_t path_length, uint64_t kind) {
    if (kind != static_cast<uint64_t>(CreateKind::File) &&
        kind != static_cast<uint64_t>(CreateKind::Directory)) {
        return failure(ErrorKind::InvalidArgument);
    }
    Route at;
    HOST_TRY(route_path_in(memory, path_address, path_length, at));
    // The host directory makes its barrier only when the entry is missing (host_directory.cpp).
    if (at.fs != &host_directory()) HOST_TRY(barrier_before_change());
    return at.fs->create(at.path, static_cast<CreateKind>(kind));
}

// Creates the file when missing and replaces its whole content, atomically.
int64_t write_file(GuestMemory& memory, uint64_t path_address, uint64_t path_length, uint64_t data,
                   uint64_t length) {
    Route at;
    HOST_TRY(route_path_in(memory, path_address, path_length, at));
    // The host directory's commit joins the queue, which keeps the order; a mounted file
    // system writes at once.
    if (at.fs != &host_directory()) HOST_TRY(barrier_before_change());
    std::unique_ptr<FileWrite> write;
    HOST_TRY(at.fs->open_write(at.path, write));
    if (const int64_t copied = write->append(memory, data, length); copied < 0) {
        write->abandon();
        return copied;
    }
    HOST_TRY(write->commit());
    return static_cast<int64_t>(length);
}

int64_t remove(GuestMemory& memory, uint64_t path_address, uint64_t path_length) {
    Route at;
    HOST_TRY(route_path_in(memory, path_address, path_length, at));
    // The host directory makes its barrier only when there is something to remove.
    if (at.fs != &host_directory()) HOST_TRY(barrier_before_change());
    return at.fs->remove(at.path);
}

// The second argument is a bare name: the entry stays in its directory (the updater's
// ".old" side files are made this way).
int64_t rename(GuestMemory& memory, uint64_t path_address, uint64_t path_length,
               uint64_t new_name_address, uint64_t new_name_length) {
    Route at;
    std::string new_name;
    HOST_TRY(route_path_in(memory, path_address, path_length, at));
    HOST_TRY(copy_text_in(memory, new_name_address, new_name_length, name_bytes_max,
                          ErrorKind::InvalidName, new_name));
    if (!valid_name(new_name) || is_dot_name(new_name)) return failure(ErrorKind::InvalidName);
    return at.fs->rename(at.path, new_name);
}

// owner: uid in the low 32 bits, gid in the high 32 bits.
int64_t set_owner_mode(GuestMemory& memory, uint64_t path_address, uint64_t path_length,
                       uint64_t owner, uint64_t mode) {
    if (mode > permission_bits) return failure(ErrorKind::InvalidArgument);
    Route at;
    HOST_TRY(route_path_in(memory, path_address, path_length, at));
    return at.fs->set_owner_mode(at.path, static_cast<uint32_t>(owner & 0xFFFFFFFF),
                                 static_cast<uint32_t>(owner >> 32), static_cast<uint32_t>(mode));
}

} // namespace host
