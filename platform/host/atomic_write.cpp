// The one safe-write path of the host kernel, shared by write_file and write handles.
#include "platform/host/atomic_write.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "platform/host/background_write.h"
#include "platform/host/commit_queue.h"
#include "platform/host/durability.h"
#include "platform/host/errors.h"
#include "platform/host/faults.h"
#include "platform/host/operation_log.h"

namespace host {

namespace {

uint64_t temp_serial = 0;

std::string next_temp_name() {
    char suffix[48];
    snprintf(suffix, sizeof suffix, "%d-%llu", static_cast<int>(getpid()),
             static_cast<unsigned long long>(++temp_serial));
    return std::string(temp_name_prefix) + suffix;
}

// The new file takes over what describes the old one, as an in-place write would keep it.
void copy_mode_and_owner(int fd, const struct stat& old) {
    (void)fchmod(fd, old.st_mode & 07777); // our own new file: it cannot refuse
    // Only a privileged host may give a file to another user; otherwise it stays ours.
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
        (void)fchown(fd, old.st_uid, old.st_gid);
    }
}

// The process that wrote a temporary file, from its name; 0 when the name does not say.
pid_t writer_of(std::string_view temp_name) {
    const std::string digits(temp_name.substr(temp_name_prefix.size()));
    char* end = nullptr;
    const long pid = strtol(digits.c_str(), &end, 10);
    return end != digits.c_str() && *end == '-' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Directories swept in this run, by device and inode: one pass each, so that a commit
// costs no listing of its directory after the first.
std::set<std::pair<dev_t, ino_t>> swept_directories;

// Removes the temporary files that killed runs left in the directory: a write that never
// reached its commit is lost anyway, and nobody else would ever remove the file. A file
// of a process that still runs, or of our own pid, stays.
void sweep_dead_writers(int readable_dir) {
    struct stat st;
    if (fstat(readable_dir, &st) != 0) return; // the sweep is housekeeping only
    if (!swept_directories.insert({st.st_dev, st.st_ino}).second) return;
    const int listing_fd = fcntl(readable_dir, F_DUPFD_CLOEXEC, 0);
    if (listing_fd < 0) return;
    DIR* dir = fdopendir(listing_fd);
    if (dir == nullptr) {
        (void)::close(listing_fd); // fdopendir did not take it
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (!is_temp_name(entry->d_name)) continue;
        const pid_t writer = writer_of(entry->d_name);
        if (writer == 0 || writer == getpid()) continue;
        if (kill(writer, 0) != 0 && errno == ESRCH &&
            unlinkat(readable_dir, entry->d_name, 0) == 0) {
            log_operation("unlink", readable_dir, entry->d_name);
            note_changed_directory(readable_dir);
        }
    }
    (void)closedir(dir); // read through: nothing to report
}

void sweep(int dir) {
    const int readable = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return; // housekeeping only
    sweep_dead_writers(readable);
    (void)::close(readable); // read-only: nothing to lose
}

int rename_into_place(int dir, const std::string& temp_name, const std::string& target_name) {
    if (const int injected = injected_operation_fault(HostOperation::Rename)) return injected;
    if (renameat(dir, temp_name.c_str(), dir, target_name.c_str()) != 0) return errno;
    log_rename(dir, temp_name, target_name);
    return 0;
}

} // namespace

int flush_file(int fd) {
    if (fsync(fd) != 0) return errno;
    log_operation("fsync", fd, "");
    return 0;
}

int64_t rename_temp_into_place(int dir, const std::string& temp_name, const std::string& target) {
    if (const int error = rename_into_place(dir, temp_name, target); error != 0) {
        return errno_failure(error);
    }
    sweep(dir);
    return 0;
}

void remove_temp(int dir, const std::string& temp_name) {
    if (unlinkat(dir, temp_name.c_str(), 0) == 0) log_operation("unlink", dir, temp_name);
}

int64_t open_temp_beside(int dir, std::string_view target, std::string& temp_name) {
    const std::string target_name(target);
    struct stat old;
    const bool exists = fstatat(dir, target_name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return errno_failure(errno);
    if (exists && S_ISDIR(old.st_mode)) return failure(ErrorKind::IsADirectory);
    for (;;) {
        temp_name = next_temp_name();
        const int fd =
            openat(dir, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            log_operation("create", dir, temp_name);
            if (exists && S_ISREG(old.st_mode)) copy_mode_and_owner(fd, old);
            start_background_writes(fd);
            return fd;
        }
        // EEXIST: left behind by an earlier process with our pid; take the next serial.
        if (errno != EEXIST && errno != EINTR) return errno_failure(errno);
    }
}

int64_t commit_temp(int dir, int fd, const std::string& temp_name, std::string_view target,
                    std::string_view path) {
    // Every byte must be in the file, and any failure to put it there known, before the
    // file is handed over to be flushed.
    if (const int error = drain_background_writes(fd); error != 0) {
        (void)::close(fd);
        remove_temp(dir, temp_name); // the failure reported is the drain's
        return errno_failure(error);
    }
    const int queued_dir = fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (queued_dir < 0) {
        const int error = errno;
        (void)::close(fd);
        remove_temp(dir, temp_name);
        return errno_failure(error);
    }
    return queue_commit(queued_dir, fd, temp_name, std::string(target), path);
}

void forget_swept_directories() {
    swept_directories.clear();
}

void abandon_temp(int dir, int fd, const std::string& temp_name) {
    // An abandoned write reports nothing: the target is untouched whatever happens here.
    (void)drain_background_writes(fd); // no write may land after the descriptor is gone
    (void)::close(fd);
    remove_temp(dir, temp_name);
}

int64_t write_all(int fd, const void* bytes, size_t length) {
    const char* at = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t written = ::write(fd, at, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno_failure(errno);
        }
        at += written;
        length -= static_cast<size_t>(written);
    }
    return 0;
}

} // namespace host
