// The host directory as a file system: every path goes through the sandbox (paths.h), and
// a write goes to a temporary file beside its target that only a commit renames into
// place (atomic_write.h).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/atomic_write.h"
#include "platform/host/background_write.h"
#include "platform/host/commit_queue.h"
#include "platform/host/descriptor.h"
#include "platform/host/durability.h"
#include "platform/host/errors.h"
#include "platform/host/faults.h"
#include "platform/host/file_system.h"
#include "platform/host/names.h"
#include "platform/host/operation_log.h"
#include "platform/host/paths.h"

namespace host {

namespace {

EntryInfo info_of(const struct stat& st) {
    EntryInfo info;
    info.directory = S_ISDIR(st.st_mode);
    info.link = S_ISLNK(st.st_mode);
    info.size = static_cast<uint64_t>(st.st_size);
    info.mtime = st.st_mtim.tv_sec;
    info.mode = st.st_mode & permission_bits;
    info.uid = st.st_uid;
    info.gid = st.st_gid;
    return info;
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

int64_t read_names(int fd, std::vector<std::string>& names) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        (void)::close(fd); // fdopendir did not take it
        return errno_failure(error);
    }
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (!is_dot_name(entry->d_name)) names.emplace_back(entry->d_name);
    }
    const int error = errno;
    (void)closedir(dir); // a directory read through: nothing to report
    if (error != 0) return errno_failure(error);
    return 0;
}

// A change to the entries of `dir`: recorded, and noted to be flushed before the next.
int64_t changed(int dir, std::string_view kind, std::string_view name) {
    log_operation(kind, dir, name);
    note_changed_directory(dir);
    return 0;
}

int64_t create_entry(int dir, const std::string& name, CreateKind kind) {
    if (kind == CreateKind::Directory) {
        if (mkdirat(dir, name.c_str(), 0777) != 0) return errno_failure(errno);
        return changed(dir, "mkdir", name);
    }
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno_failure(errno);
    (void)::close(fd); // an empty new file: nothing was written to lose
    return changed(dir, "create", name);
}

int64_t renamed(int dir, const std::string& from, const std::string& to) {
    log_rename(dir, from, to);
    note_changed_directory(dir);
    return 0;
}

// rename without replacing: a name already taken is AlreadyExists, as on Halvex, where
// the updater removes an old ".old" before it moves a file aside.
// The host-rename fault stands for the first attempt: InvalidArgument there is what a
// file system without RENAME_NOREPLACE answers.
int64_t rename_no_replace(int dir, const std::string& from, const std::string& to) {
    int error = injected_operation_fault(HostOperation::Rename);
    if (error == 0) {
        if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) {
            return renamed(dir, from, to);
        }
        error = errno;
    }
    if (error != EINVAL) return errno_failure(error);
    // A file system without RENAME_NOREPLACE: check, then rename.
    struct stat st;
    if (fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return failure(ErrorKind::AlreadyExists);
    }
    if (renameat(dir, from.c_str(), dir, to.c_str()) != 0) return errno_failure(errno);
    return renamed(dir, from, to);
}

// The directory a write lands in, and the entry's name there. A write to a symbolic link
// goes to the file the link leads to and the link stays: the temporary file is made beside
// that file. A link that leads nowhere (or out of the root) is replaced, as before.
int64_t open_write_parent(const std::string& path, std::string& name) {
    Descriptor parent{static_cast<int>(HOST_TRY(open_parent(path, name)))};
    struct stat st;
    if (fstatat(parent.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
        return parent.release();
    }
    const int64_t opened = open_path(path, O_PATH);
    if (opened < 0) return parent.release();
    const Descriptor target{static_cast<int>(opened)};
    char where[path_bytes_max];
    const ssize_t length = readlink(proc_fd_path(target.fd).c_str(), where, sizeof where - 1);
    if (length <= 0 || where[0] != '/') return parent.release(); // no /proc: as before
    const std::string real(where, static_cast<size_t>(length));
    const size_t slash = real.rfind('/');
    const std::string directory = slash == 0 ? "/" : real.substr(0, slash);
    Descriptor dir{open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return errno_failure(errno);
    const std::string target_name = real.substr(slash + 1);
    HOST_TRY(refuse_real_system_location(dir.fd, target_name));
    name = target_name;
    return dir.release();
}

// A lookup for a write that failed may succeed once the queued commits are in place (a
// commit can make the file a lookup runs into): it is tried again after them.
template <typename Lookup>
int64_t look_up_after_commits(Lookup lookup) {
    const int64_t found = lookup();
    if (found >= 0) return found;
    (void)finish_queued_commits(); // a failed commit is answered by the calls on its path
    return lookup();
}

// A write into a temporary file beside its target (atomic_write.h), whose bytes go through
// the background writer; it owns the temporary file and the target's directory.
class TemporaryFileWrite final : public FileWrite {
  public:
    TemporaryFileWrite(int dir, int fd, std::string temp_name, std::string target, std::string path)
        : dir_(dir), fd_(fd), temp_name_(std::move(temp_name)), target_(std::move(target)),
          path_(std::move(path)) {}

    int64_t append(GuestMemory& memory, uint64_t data, uint64_t length) override {
        if (data + length < data) return failure(ErrorKind::InvalidArgument);
        return write_in_background(memory, data, length, fd_);
    }
    int64_t size() override {
        struct stat st;
        return fstat(fd_, &st) == 0 ? st.st_size : errno_failure(errno);
    }
    int64_t commit() override { return commit_temp(dir_.fd, fd_, temp_name_, target_, path_); }
    void abandon() override { abandon_temp(dir_.fd, fd_, temp_name_); }

  private:
    const Descriptor dir_; // O_PATH: the lookup descriptor of the target's directory
    const int fd_;         // closed by the commit or the abandon
    const std::string temp_name_;
    const std::string target_;
    const std::string path_; // as the program named it
};

class HostDirectory final : public FileSystem {
  public:
    // A symbolic link itself, when the path ends in one, so that a program can tell a
    // directory from a link that only leads to one (the updater refuses to write through
    // links). Links on the way to it are followed, as for any read.
    int64_t stat(const std::string& path, EntryInfo& info) override {
        const Descriptor file{static_cast<int>(HOST_TRY(open_path(path, O_PATH | O_NOFOLLOW)))};
        struct stat st;
        if (fstat(file.fd, &st) != 0) return errno_failure(errno);
        info = info_of(st);
        return 0;
    }

    int64_t list(const std::string& path, std::vector<ListedEntry>& entries) override {
        Descriptor dir{static_cast<int>(HOST_TRY(open_path(path, O_RDONLY | O_DIRECTORY)))};
        const Descriptor lookups{fcntl(dir.fd, F_DUPFD_CLOEXEC, 0)};
        if (lookups.fd < 0) return errno_failure(errno);
        std::vector<std::string> names;
        HOST_TRY(read_names(dir.release(), names));
        for (std::string& name : names) {
            struct stat st;
            if (entry_stat(lookups.fd, path, name, st) && listed_kind(st)) {
                entries.push_back({name, info_of(st)});
            }
        }
        return 0;
    }

    // An entry there already changes nothing, so nothing waits for the queued commits (the
    // updater makes every directory on its way, most of them there already). A queued
    // commit cannot make an entry missing; one that makes it present is found by the create
    // after the barrier.
    int64_t create(const std::string& path, CreateKind kind) override {
        std::string name;
        const Descriptor dir{static_cast<int>(
            HOST_TRY(look_up_after_commits([&] { return open_parent(path, name); })))};
        struct stat st;
        if (fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            return failure(ErrorKind::AlreadyExists);
        }
        HOST_TRY(barrier_before_change());
        return create_entry(dir.fd, name, kind);
    }

    int64_t open_read(const std::string& path) override { return open_plain_file(path); }

    int64_t open_write(const std::string& path, std::unique_ptr<FileWrite>& write) override {
        std::string target;
        Descriptor dir{static_cast<int>(
            HOST_TRY(look_up_after_commits([&] { return open_write_parent(path, target); })))};
        std::string temp_name;
        const int fd = static_cast<int>(HOST_TRY(open_temp_beside(dir.fd, target, temp_name)));
        write = std::make_unique<TemporaryFileWrite>(dir.release(), fd, std::move(temp_name),
                                                     std::move(target), path);
        return 0;
    }

    // A missing entry that no queued commit makes is NotFound at once: nothing changes, so
    // nothing waits (the updater clears side files that are mostly not there).
    int64_t remove(const std::string& path) override {
        std::string name;
        const Descriptor dir{static_cast<int>(
            HOST_TRY(look_up_after_commits([&] { return open_parent(path, name); })))};
        struct stat st;
        if (fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
            !commit_queued_into(dir.fd, name)) {
            return failure(ErrorKind::NotFound);
        }
        HOST_TRY(barrier_before_change());
        if (unlinkat(dir.fd, name.c_str(), 0) == 0) return changed(dir.fd, "unlink", name);
        if (errno != EISDIR) return errno_failure(errno);
        if (unlinkat(dir.fd, name.c_str(), AT_REMOVEDIR) == 0) {
            return changed(dir.fd, "rmdir", name);
        }
        // POSIX lets rmdir of a non-empty directory report EEXIST as well.
        if (errno == EEXIST) return failure(ErrorKind::DirectoryNotEmpty);
        return errno_failure(errno);
    }

    int64_t rename(const std::string& path, const std::string& new_name) override {
        std::string name;
        const Descriptor dir{static_cast<int>(HOST_TRY(open_parent(path, name)))};
        return rename_no_replace(dir.fd, name, new_name);
    }

    int64_t set_owner_mode(const std::string& path, uint32_t uid, uint32_t gid,
                           uint32_t mode) override {
        HOST_TRY(refuse_real_system_write(path));
        const Descriptor file{static_cast<int>(HOST_TRY(open_path_for_write(path, O_PATH)))};
        HOST_TRY(refuse_real_system_location(file.fd, ""));
        if (fchownat(file.fd, "", uid, gid, AT_EMPTY_PATH) != 0) return errno_failure(errno);
        // chmod through the descriptor's /proc link: fchmod refuses O_PATH descriptors, and
        // the file was found inside the root already. chown first: it may clear set-id bits.
        if (chmod(proc_fd_path(file.fd).c_str(), static_cast<mode_t>(mode)) != 0) {
            return errno_failure(errno);
        }
        return 0;
    }
};

} // namespace

FileSystem& host_directory() {
    static HostDirectory directory;
    return directory;
}

} // namespace host
