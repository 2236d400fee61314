// The durability barrier (durability.h). A directory is flushed through a descriptor of its
// own, opened when its first change since the last barrier is noted; one change or many,
// it is flushed once.
#include "platform/host/durability.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/host/errors.h"
#include "platform/host/faults.h"
#include "platform/host/operation_log.h"

namespace host {

namespace {

struct NotedDirectory {
    dev_t device;
    ino_t inode;
    int fd; // open for reading: fsync takes no O_PATH descriptor
};

std::vector<NotedDirectory> noted;
int64_t failed = 0;    // the failure of a barrier, kept for the rest of the run
bool reported = false; // a call has answered `failed` to the program

// A file system without directory flushes (EINVAL) keeps its entries as it can.
int flush_directory(int fd) {
    if (const int injected = injected_operation_fault(HostOperation::Flush)) return injected;
    if (fsync(fd) != 0 && errno != EINVAL) return errno;
    log_operation("fsync", fd, "");
    return 0;
}

} // namespace

void note_changed_directory(int dir) {
    struct stat st;
    // A directory that cannot even be looked at cannot be flushed: the next barrier fails.
    if (fstat(dir, &st) != 0) {
        if (failed == 0) failed = errno_failure(errno);
        return;
    }
    for (const NotedDirectory& entry : noted) {
        if (entry.device == st.st_dev && entry.inode == st.st_ino) return;
    }
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (failed == 0) failed = errno_failure(errno);
        return;
    }
    noted.push_back({st.st_dev, st.st_ino, fd});
}

int64_t make_changes_durable() {
    for (const NotedDirectory& entry : noted) {
        const int error = failed == 0 ? flush_directory(entry.fd) : 0;
        if (error != 0) failed = errno_failure(error);
        (void)::close(entry.fd); // read-only: the flush above is what counts
    }
    noted.clear();
    return failed;
}

int64_t make_changes_durable_at_end() {
    const int64_t result = make_changes_durable();
    return reported ? 0 : result;
}

void durability_failure_reported() {
    if (failed != 0) reported = true;
}

void forget_durability_state() {
    for (const NotedDirectory& entry : noted) (void)::close(entry.fd); // nothing to flush
    noted.clear();
    failed = 0;
    reported = false;
}

} // namespace host
