// The calls on paths: whole-file read and write, listing, stat, create, remove, rename,
// owner and mode. Every path goes through the sandbox (paths.h); every name a call
// creates must pass the Halvex name rule (names.h).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/atomic_write.h"
#include "platform/host/calls.h"
#include "platform/host/descriptor.h"
#include "platform/host/errors.h"
#include "platform/host/guest_copy.h"
#include "platform/host/mounts.h"
#include "platform/host/names.h"
#include "platform/host/paths.h"

namespace host {

namespace {

constexpr size_t chunk_bytes = 65536;
// A name of 64 characters of up to four bytes each.
constexpr size_t name_bytes_max = name_characters_max * 4;
constexpr uint64_t create_file = 0;
constexpr uint64_t create_directory = 1;
constexpr uint64_t mode_bits = 07777;

int64_t read_some(int fd, void* buffer, size_t length) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, length);
        if (n >= 0) return n;
        if (errno != EINTR) return errno_failure(errno);
    }
}

// The fields every text answer shares: kind, size, modification time in seconds.
std::string kind_size_mtime(const struct stat& st) {
    char text[64];
    const long long mtime = st.st_mtim.tv_sec < 0 ? 0 : st.st_mtim.tv_sec;
    snprintf(text, sizeof text, "%c %llu %lld", S_ISDIR(st.st_mode) ? 'd' : 'f',
             static_cast<unsigned long long>(st.st_size), mtime);
    return text;
}

// What an entry of a listing is: a symbolic link is described by what it leads to, and
// only when that stays inside the root (a dangling or escaping link is left out).
bool entry_stat(int dir, const std::string& dir_path, const std::string& name, struct stat& st) {
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISLNK(st.st_mode)) return true;
    const int64_t fd = open_path(dir_path + "/" + name, O_PATH);
    if (fd < 0) return false;
    const Descriptor target{static_cast<int>(fd)};
    return fstat(target.fd, &st) == 0;
}

// Halvex has directories and plain files only: a FIFO, a socket or a device is no entry a
// program could read or copy.
bool listed_kind(const struct stat& st) {
    return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode);
}

// The names a program can reach: the Halvex name rule holds and the line format can
// carry them; our own temporary files are not entries yet.
bool listed_name(std::string_view name) {
    return !is_dot_name(name) && !is_temp_name(name) && valid_name(name) &&
           name.find('\n') == name.npos;
}

int64_t read_names(int fd, std::vector<std::string>& names) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        (void)::close(fd); // fdopendir did not take it
        return errno_failure(error);
    }
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (listed_name(entry->d_name)) names.emplace_back(entry->d_name);
    }
    const int error = errno;
    (void)closedir(dir); // a directory read through: nothing to report
    if (error != 0) return errno_failure(error);
    std::sort(names.begin(), names.end());
    return 0;
}

int64_t create_entry(int dir, const std::string& name, uint64_t kind) {
    if (kind == create_directory) {
        if (mkdirat(dir, name.c_str(), 0777) != 0) return errno_failure(errno);
        return 0;
    }
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno_failure(errno);
    (void)::close(fd); // an empty new file: nothing was written to lose
    return 0;
}

// rename without replacing: a name already taken is AlreadyExists, as on Halvex, where
// the updater removes an old ".old" before it moves a file aside.
int64_t rename_no_replace(int dir, const std::string& from, const std::string& to) {
    if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno_failure(errno);
    // A file system without RENAME_NOREPLACE: check, then rename.
    struct stat st;
    if (fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return failure(ErrorKind::AlreadyExists);
    }
    if (renameat(dir, from.c_str(), dir, to.c_str()) != 0) return errno_failure(errno);
    return 0;
}

std::string proc_fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

int64_t read_file(GuestMemory& memory, uint64_t path_address, uint64_t path_length, uint64_t buffer,
                  uint64_t capacity) {
    std::string path;
    HOST_TRY(copy_path_in(memory, path_address, path_length, path));
    if (const MountedPath at = find_mounted(path); at.fs) {
        return mounted_read_file(memory, at, buffer, capacity);
    }
    const Descriptor file{static_cast<int>(HOST_TRY(open_plain_file(path)))};
    static uint8_t chunk[chunk_bytes];
    uint64_t done = 0;
    while (done < capacity) {
        const size_t want = std::min<uint64_t>(chunk_bytes, capacity - done);
        const int64_t got = HOST_TRY(read_some(file.fd, chunk, want));
        if (got == 0) return static_cast<int64_t>(done);
        HOST_TRY(copy_out(memory, buffer + done, chunk, static_cast<size_t>(got)));
        done += static_cast<uint64_t>(got);
    }
    // The buffer is full: one more byte tells whether the file is longer.
    uint8_t extra;
    if (HOST_TRY(read_some(file.fd, &extra, 1)) > 0) return failure(ErrorKind::TooLarge);
    return static_cast<int64_t>(done);
}

// Lines "kind size mtime name\n" sorted by name. A listing longer than the buffer is
// TooLarge; the whole lines that fit are written all the same.
int64_t list_dir(GuestMemory& memory, uint64_t path_address, uint64_t path_length, uint64_t buffer,
                 uint64_t capacity) {
    std::string path;
    HOST_TRY(copy_path_in(memory, path_address, path_length, path));
    if (const MountedPath at = find_mounted(path); at.fs) {
        return mounted_list_dir(memory, at, buffer, capacity);
    }
    Descriptor dir{static_cast<int>(HOST_TRY(open_path(path, O_RDONLY | O_DIRECTORY)))};
    const Descriptor lookups{fcntl(dir.fd, F_DUPFD_CLOEXEC, 0)};
    if (lookups.fd < 0) return errno_failure(errno);
    std::vector<std::string> names;
    HOST_TRY(read_names(dir.release(), names));
    std::string listing;
    for (const std::string& name : names) {
        struct stat st;
        if (!entry_stat(lookups.fd, path, name, st) || !listed_kind(st)) continue;
        listing += kind_size_mtime(st) + " " + name + "\n";
    }
    return copy_listing_out(memory, buffer, capacity, listing);
}

// One line without a line feed: "kind size mtime mode-octal uid gid".
int64_t stat(GuestMemory& memory, uint64_t path_address, uint64_t path_length, uint64_t buffer,
             uint64_t capacity) {
    std::string path;
    HOST_TRY(copy_path_in(memory, path_address, path_length, path));
    if (const MountedPath at = find_mounted(path); at.fs) {
        return mounted_stat(memory, at, buffer, capacity);
    }
    const Descriptor file{static_cast<int>(HOST_TRY(open_path(path, O_PATH)))};
    struct stat st;
    if (fstat(file.fd, &st) != 0) return errno_failure(errno);
    char owner[64];
    snprintf(owner, sizeof owner, " %o %u %u", static_cast<unsigned>(st.st_mode & mode_bits),
             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid));
    return copy_answer_out(memory, buffer, capacity, kind_size_mtime(st) + owner);
}

int64_t create(GuestMemory& memory, uint64_t path_address, uint64_t path_length, uint64_t kind) {
    if (kind != create_file && kind != create_directory) {
        return failure(ErrorKind::InvalidArgument);
    }
    std::string path, name;
    HOST_TRY(copy_path_in(memory, path_address, path_length, path));
    if (const MountedPath at = find_mounted(path); at.fs) return mounted_create(at, kind);
    const Descriptor dir{static_cast<int>(HOST_TRY(open_parent(path, name)))};
    return create_entry(dir.fd, name, kind);
}

// Creates the file when missing and replaces its whole content, atomically.
int64_t write_file(GuestMemory& memory, uint64_t path_address, uint64_t path_length, uint64_t data,
                   uint64_t length) {
    std::string path, name, temp_name;
    HOST_TRY(copy_path_in(memory, path_address, path_length, path));
    if (const MountedPath at = find_mounted(path); at.fs) {
        return mounted_write_file(memory, at, data, length);
    }
    const Descriptor dir{static_cast<int>(HOST_TRY(open_parent(path, name)))};
    const int fd = static_cast<int>(HOST_TRY(open_temp_beside(dir.fd, name, temp_name)));
    if (const int64_t copied = copy_in_to_file(memory, data, length, fd); copied < 0) {
        abandon_temp(dir.fd, fd, temp_name);
        return copied;
    }
    HOST_TRY(commit_temp(dir.fd, fd, temp_name, name));
    return static_cast<int64_t>(length);
}

// A file, or a directory when it is empty.
int64_t remove(GuestMemory& memory, uint64_t path_address, uint64_t path_length) {
    std::string path, name;
    HOST_TRY(copy_path_in(memory, path_address, path_length, path));
    if (const MountedPath at = find_mounted(path); at.fs) return mounted_remove(at);
    const Descriptor dir{static_cast<int>(HOST_TRY(open_parent(path, name)))};
    if (unlinkat(dir.fd, name.c_str(), 0) == 0) return 0;
    if (errno != EISDIR) return errno_failure(errno);
    if (unlinkat(dir.fd, name.c_str(), AT_REMOVEDIR) == 0) return 0;
    // POSIX lets rmdir of a non-empty directory report EEXIST as well.
    if (errno == EEXIST) return failure(ErrorKind::DirectoryNotEmpty);
    return errno_failure(errno);
}

// The second argument is a bare name: the entry stays in its directory (the updater's
// ".old" side files are made this way).
int64_t rename(GuestMemory& memory, uint64_t path_address, uint64_t path_length,
               uint64_t new_name_address, uint64_t new_name_length) {
    std::string path, name, new_name;
    HOST_TRY(copy_path_in(memory, path_address, path_length, path));
    HOST_TRY(copy_text_in(memory, new_name_address, new_name_length, name_bytes_max,
                          ErrorKind::InvalidName, new_name));
    if (!valid_name(new_name) || is_dot_name(new_name)) return failure(ErrorKind::InvalidName);
    if (const MountedPath at = find_mounted(path); at.fs) return mounted_rename(at, new_name);
    const Descriptor dir{static_cast<int>(HOST_TRY(open_parent(path, name)))};
    return rename_no_replace(dir.fd, name, new_name);
}

// owner: uid in the low 32 bits, gid in the high 32 bits.
int64_t set_owner_mode(GuestMemory& memory, uint64_t path_address, uint64_t path_length,
                       uint64_t owner, uint64_t mode) {
    if (mode > mode_bits) return failure(ErrorKind::InvalidArgument);
    std::string path;
    HOST_TRY(copy_path_in(memory, path_address, path_length, path));
    if (const MountedPath at = find_mounted(path); at.fs) {
        return mounted_set_owner_mode(at, owner, mode);
    }
    HOST_TRY(refuse_real_system_write(path));
    const Descriptor file{static_cast<int>(HOST_TRY(open_path(path, O_PATH)))};
    const uid_t uid = static_cast<uid_t>(owner & 0xFFFFFFFF);
    const gid_t gid = static_cast<gid_t>(owner >> 32);
    if (fchownat(file.fd, "", uid, gid, AT_EMPTY_PATH) != 0) return errno_failure(errno);
    // chmod through the descriptor's /proc link: fchmod refuses O_PATH descriptors, and
    // the file was found inside the root already. chown first: it may clear set-id bits.
    if (chmod(proc_fd_path(file.fd).c_str(), static_cast<mode_t>(mode)) != 0) {
        return errno_failure(errno);
    }
    return 0;
}

} // namespace host
