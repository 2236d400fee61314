// The durability barrier (durability.h). A directory is flushed through a descriptor of its
// own, opened when its first change since the last barrier is noted; one change or many,
// it is flushed once.
#include "platform/host/durability.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/host/commit_queue.h"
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

// The program's thread and the commit queue's both note and flush.
std::mutex state_lock;
std::vector<NotedDirectory> noted;
int64_t failed = 0;    // the failure of a barrier, kept for the rest of the run
bool reported = false; // a call has answered `failed` to the program

// A file system without directory flushes (EINVAL) keeps its entries as it can.
int flush_readable_directory(int fd, int injected) {
    if (injected != 0) return injected;
    if (fsync(fd) != 0 && errno != EINVAL) return errno;
    log_operation("fsync", fd, "");
    return 0;
}

} // namespace

void note_changed_directory(int dir) {
    const std::lock_guard hold(state_lock);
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

int64_t flush_noted_directories() {
    const std::lock_guard hold(state_lock);
    for (const NotedDirectory& entry : noted) {
        const int error =
            failed == 0
                ? flush_readable_directory(entry.fd, injected_operation_fault(HostOperation::Flush))
                : 0;
        if (error != 0) failed = errno_failure(error);
        (void)::close(entry.fd); // read-only: the flush above is what counts
    }
    noted.clear();
    return failed;
}

int64_t flush_directory_now(int dir, int injected) {
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = fd < 0 ? errno : flush_readable_directory(fd, injected);
    if (fd >= 0) (void)::close(fd); // read-only: the flush is what counts
    const std::lock_guard hold(state_lock);
    if (error != 0 && failed == 0) failed = errno_failure(error);
    return failed;
}

int64_t durability_failure() {
    const std::lock_guard hold(state_lock);
    return failed;
}

int64_t make_changes_durable() {
    const int64_t commit_failure = finish_queued_commits();
    const int64_t flushed = flush_noted_directories();
    return commit_failure != 0 ? commit_failure : flushed;
}

int64_t barrier_before_change() {
    const int64_t result = make_changes_durable();
    if (result != 0) durability_failure_reported();
    return result;
}

int64_t make_changes_durable_at_end() {
    (void)make_changes_durable();
    if (const int64_t unanswered = unanswered_commit_failure()) return unanswered;
    const std::lock_guard hold(state_lock);
    return reported ? 0 : failed;
}

void durability_failure_reported() {
    commit_failures_answered();
    const std::lock_guard hold(state_lock);
    if (failed != 0) reported = true;
}

void forget_durability_state() {
    forget_commit_failures();
    const std::lock_guard hold(state_lock);
    for (const NotedDirectory& entry : noted) (void)::close(entry.fd); // nothing to flush
    noted.clear();
    failed = 0;
    reported = false;
}

} // namespace host
