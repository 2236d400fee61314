// Contents of mounted files pass through scratch files in memory: a handle reads the copy
// that read_into made, and a write reaches the file system only when it is committed,
// whole, through replace.
#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/descriptor.h"
#include "platform/host/errors.h"
#include "platform/host/guest_copy.h"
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

// The content collects in a scratch file; the commit hands it to the file system whole.
class ScratchWrite final : public FileWrite {
  public:
    ScratchWrite(MountedFileSystem& fs, int fd, std::string target)
        : fs_(fs), content_(fd), target_(std::move(target)) {}

    int64_t append(GuestMemory& memory, uint64_t data, uint64_t length) override {
        return copy_in_to_file(memory, data, length, content_.fd);
    }
    int64_t size() override {
        struct stat st;
        return fstat(content_.fd, &st) == 0 ? st.st_size : errno_failure(errno);
    }
    int64_t commit() override { return fs_.replace(target_, content_.fd); }
    // Abandoning a scratch file is closing it, which the descriptor does.
    void abandon() override {}

  private:
    MountedFileSystem& fs_;
    const Descriptor content_;
    const std::string target_;
};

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

int64_t MountedFileSystem::open_write(const std::string& path, std::unique_ptr<FileWrite>& write) {
    HOST_TRY(check_writable_name(*this, path));
    const int fd = static_cast<int>(HOST_TRY(scratch_file()));
    write = std::make_unique<ScratchWrite>(*this, fd, path);
    return 0;
}

} // namespace host
