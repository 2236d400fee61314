// Contents of mounted files pass through scratch files in memory: a handle reads the copy
// that read_into made, and a write reaches the file system only when it is committed,
// whole, through replace.
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/host/descriptor.h"
#include "platform/host/errors.h"
#include "platform/host/mounts.h"

namespace host {

namespace {

int64_t scratch_file() {
    const int fd = memfd_create("halvex-mounted", MFD_CLOEXEC);
    return fd < 0 ? errno_failure(errno) : fd;
}

// The parent of a name that a write will give content to must be a directory, and the
// name must not be one.
int64_t check_writable_name(FileSystem& fs, const std::string& path) {
    if (path.empty()) return failure(ErrorKind::IsADirectory);
    std::string parent, name;
    split_parent(path, parent, name);
    EntryInfo info;
    HOST_TRY(fs.stat(parent, info));
    if (!info.directory) return failure(ErrorKind::NotADirectory);
    if (fs.stat(path, info) == 0 && info.directory) return failure(ErrorKind::IsADirectory);
    return 0;
}

} // namespace

void split_parent(const std::string& path, std::string& parent, std::string& name) {
    const size_t slash = path.rfind('/');
    parent = slash == path.npos ? "" : path.substr(0, slash);
    name = slash == path.npos ? path : path.substr(slash + 1);
}

int64_t MountedFileSystem::open_read(const std::string& path) {
    EntryInfo info;
    HOST_TRY(stat(path, info));
    if (info.directory) return failure(ErrorKind::IsADirectory);
    Descriptor content{static_cast<int>(HOST_TRY(scratch_file()))};
    HOST_TRY(read_into(path, content.fd));
    if (lseek(content.fd, 0, SEEK_SET) < 0) return errno_failure(errno);
    return content.release();
}

int64_t MountedFileSystem::open_write(const std::string& path, PendingWrite& write) {
    HOST_TRY(check_writable_name(*this, path));
    write.fd = static_cast<int>(HOST_TRY(scratch_file()));
    write.target = path;
    return 0;
}

int64_t MountedFileSystem::commit_write(PendingWrite& write) {
    const Descriptor content{write.fd};
    const std::string target = write.target;
    write = PendingWrite{};
    return replace(target, content.fd);
}

void MountedFileSystem::abandon_write(PendingWrite& write) {
    (void)::close(write.fd); // a scratch file: abandoning it is all there is to do
    write = PendingWrite{};
}

} // namespace host
