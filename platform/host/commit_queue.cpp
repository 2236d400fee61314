// The commit queue (commit_queue.h). Commits wait in program order. A few flushing threads
// take the files as they come, so that the disk flushes several at once; one committing
// thread takes the oldest commit whose file is flushed, renames it into place and flushes
// its directory before it takes the next, so no name can reach the disk before an earlier
// one.
#include "platform/host/commit_queue.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/host/atomic_write.h"
#include "platform/host/descriptor.h"
#include "platform/host/durability.h"
#include "platform/host/errors.h"
#include "platform/host/faults.h"
#include "platform/host/names.h"
#include "platform/host/paths.h"

namespace host {

namespace {

// Each queued commit holds two descriptors: the queue stays far below the process's limit.
constexpr size_t queued_max = 64;
constexpr size_t flushing_threads = 4;

struct Commit {
    int dir;
    int fd;
    std::string temp_name;
    std::string target;
    std::string path_key; // the path it was opened by, as path_key() gives it
    dev_t dir_device;
    ino_t dir_inode;
    // HALVEX_FAULT counts the commit's two flushes (its file's, then its directory's) when
    // the commit is queued, so a rule hits the same flush in every run.
    int injected_file_flush;
    int injected_directory_flush;
    bool taken = false; // a flushing thread has the file
    bool flushed = false;
    int flush_error = 0;
};

struct FailedCommit {
    dev_t dir_device;
    ino_t dir_inode;
    std::string target;
    int64_t failure;
    bool answered;
};

struct Queue {
    std::mutex lock;
    std::condition_variable to_flush;            // flushing threads wait for a file
    std::condition_variable to_commit;           // the committing thread waits for a flushed file
    std::condition_variable finished;            // the program waits for room or for the end
    std::deque<std::unique_ptr<Commit>> commits; // oldest first; the front may be in work
    std::vector<FailedCommit> failed;
    int64_t failing = 0; // a failure not answered yet: every later commit fails with it
    bool running = false;
};

Queue& queue() {
    static Queue* the_queue = new Queue; // lives as long as the process: never destroyed
    return *the_queue;
}

void flush_files(Queue& q) {
    std::unique_lock hold(q.lock);
    for (;;) {
        Commit* next = nullptr;
        q.to_flush.wait(hold, [&] {
            for (const std::unique_ptr<Commit>& commit : q.commits) {
                if (!commit->taken) {
                    next = commit.get();
                    return true;
                }
            }
            return false;
        });
        next->taken = true;
        hold.unlock();
        const int error =
            next->injected_file_flush != 0 ? next->injected_file_flush : flush_file(next->fd);
        hold.lock();
        next->flush_error = error;
        next->flushed = true;
        q.to_commit.notify_one();
    }
}

// The rename and the directory's flush of the oldest commit: 0 or the failure of the
// commit. A failed flush of the directory comes after the rename: the commit stands, and
// the kept failure stops every later change instead (durability.h).
int64_t finish(Commit& commit) {
    if (commit.flush_error != 0) return errno_failure(commit.flush_error);
    // An earlier change may be lost: no later one may reach the disk.
    if (const int64_t lost = durability_failure()) return lost;
    HOST_TRY(rename_temp_into_place(commit.dir, commit.temp_name, commit.target));
    (void)flush_directory_now(commit.dir, commit.injected_directory_flush);
    return 0;
}

void commit_files(Queue& q) {
    std::unique_lock hold(q.lock);
    for (;;) {
        q.to_commit.wait(hold, [&] { return !q.commits.empty() && q.commits.front()->flushed; });
        Commit& commit = *q.commits.front();
        const int64_t failing = q.failing;
        hold.unlock();
        (void)::close(commit.fd); // flushed, or failed already: the answer is above
        // A commit after one that failed would make a name durable that the program
        // made after the lost one.
        const int64_t result = failing != 0 ? failing : finish(commit);
        if (result != 0) remove_temp(commit.dir, commit.temp_name);
        (void)::close(commit.dir); // an O_PATH lookup descriptor
        hold.lock();
        if (result != 0) {
            if (q.failing == 0) q.failing = result;
            q.failed.push_back({commit.dir_device, commit.dir_inode, commit.target, result, false});
        }
        q.commits.pop_front();
        q.finished.notify_all();
    }
}

// A fork copies only the calling thread: it waits until the queue is empty, and the child
// starts threads of its own when it next commits.
void before_fork() {
    Queue& q = queue();
    std::unique_lock hold(q.lock);
    q.finished.wait(hold, [&] { return q.commits.empty(); });
    hold.release(); // stays locked across the fork
}

void after_fork_in_parent() {
    queue().lock.unlock();
}

// The parent's threads are not in the child, though the condition variables still count
// them among their waiters: they start afresh.
void after_fork_in_child() {
    Queue& q = queue();
    q.running = false;
    new (&q.to_flush) std::condition_variable;
    new (&q.to_commit) std::condition_variable;
    new (&q.finished) std::condition_variable;
    q.lock.unlock();
}

// The threads take no signals: they stay with the program's thread, as without them.
void start_threads(Queue& q) {
    static const int registered =
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    (void)registered;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    for (size_t i = 0; i < flushing_threads; i++) std::thread(flush_files, std::ref(q)).detach();
    std::thread(commit_files, std::ref(q)).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    q.running = true;
}

void wait_until_empty(Queue& q, std::unique_lock<std::mutex>& hold) {
    q.finished.wait(hold, [&] { return q.commits.empty(); });
}

// The failure of the oldest failed commit no call has answered, or 0.
int64_t first_unanswered(const Queue& q) {
    for (const FailedCommit& failed : q.failed) {
        if (!failed.answered) return failed.failure;
    }
    return 0;
}

// Every failure so far counts as answered: commits made from now on go ahead.
void answer_all(Queue& q) {
    for (FailedCommit& failed : q.failed) failed.answered = true;
    q.failing = 0;
}

bool same_directory(int fd, dev_t device, ino_t inode) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// What a path names, written one way: the components it reaches, "." and ".." taken as steps.
std::string path_key(std::string_view path) {
    ParsedPath parsed;
    if (parse_path(path, parsed) != 0) return std::string(path);
    std::string key = parsed.absolute ? "/" : "";
    for (size_t i = 0; i < parsed.reached.size(); i++) {
        if (i > 0) key += "/";
        key += parsed.reached[i];
    }
    return key;
}

// Whether a queued commit makes the path `key` names, or a directory on its way.
bool makes_on_the_way(const std::deque<std::unique_ptr<Commit>>& commits, std::string_view key) {
    for (const std::unique_ptr<Commit>& commit : commits) {
        const std::string_view made = commit->path_key;
        if (key == made ||
            (key.size() > made.size() && key.starts_with(made) && key[made.size()] == '/')) {
            return true;
        }
    }
    return false;
}

// Whether a queued commit lands in the directory `dir`, as `name` (as any name when `name`
// is empty).
bool lands_in(const std::deque<std::unique_ptr<Commit>>& commits, int dir, std::string_view name) {
    struct stat st;
    if (fstat(dir, &st) != 0) return true; // cannot tell: as if one did
    for (const std::unique_ptr<Commit>& commit : commits) {
        if (commit->dir_device == st.st_dev && commit->dir_inode == st.st_ino &&
            (name.empty() || commit->target == name)) {
            return true;
        }
    }
    return false;
}

// The directory that holds the last component of `path`, looked up as a read looks (links
// followed inside the root), and that component in `name`; a path that ends in a directory
// of its own ("/", ".", "..") gives that directory and no name. The descriptor or a
// failure.
int64_t open_parent_to_read(std::string_view path, std::string& name) {
    ParsedPath parsed;
    HOST_TRY(parse_path(path, parsed));
    if (parsed.components.empty() || is_dot_name(parsed.components.back())) {
        name.clear();
        return open_path(path, O_PATH | O_DIRECTORY);
    }
    name = parsed.components.back();
    std::string parent = parsed.absolute ? "/" : "";
    for (size_t i = 0; i + 1 < parsed.components.size(); i++) {
        if (i > 0) parent += "/";
        parent += parsed.components[i];
    }
    if (parent.empty()) parent = ".";
    return open_path(parent, O_PATH | O_DIRECTORY);
}

} // namespace

int64_t queue_commit(int dir, int fd, std::string temp_name, std::string target,
                     std::string_view path) {
    const auto refuse = [&](int64_t failure) {
        (void)::close(fd);
        remove_temp(dir, temp_name);
        (void)::close(dir);
        return failure;
    };
    // Every change the program made before this commit durable before its name can be.
    if (const int64_t lost = flush_noted_directories()) return refuse(lost);
    struct stat st;
    if (fstat(dir, &st) != 0) return refuse(errno_failure(errno));
    Queue& q = queue();
    std::unique_lock hold(q.lock);
    if (q.failing != 0) {
        // Answered here, once every commit made before this one has had its turn.
        wait_until_empty(q, hold);
        const int64_t failed = q.failing;
        answer_all(q);
        hold.unlock();
        return refuse(failed);
    }
    if (!q.running) start_threads(q);
    q.finished.wait(hold, [&] { return q.commits.size() < queued_max; });
    auto commit = std::make_unique<Commit>();
    commit->dir = dir;
    commit->fd = fd;
    commit->temp_name = std::move(temp_name);
    commit->target = std::move(target);
    commit->path_key = path_key(path);
    commit->dir_device = st.st_dev;
    commit->dir_inode = st.st_ino;
    commit->injected_file_flush = injected_operation_fault(HostOperation::Flush);
    commit->injected_directory_flush = injected_operation_fault(HostOperation::Flush);
    q.commits.push_back(std::move(commit));
    q.to_flush.notify_one();
    return 0;
}

int64_t finish_queued_commits() {
    Queue& q = queue();
    std::unique_lock hold(q.lock);
    wait_until_empty(q, hold);
    return first_unanswered(q);
}

void commit_failures_answered() {
    Queue& q = queue();
    const std::lock_guard hold(q.lock);
    answer_all(q);
}

int64_t settle_commits_on(std::string_view path, bool listing) {
    Queue& q = queue();
    std::unique_lock hold(q.lock);
    if (q.commits.empty() && q.failed.empty()) return 0;
    hold.unlock();
    // The directory the call looks into, and the name it looks for there.
    std::string name;
    const int64_t opened =
        listing ? open_path(path, O_PATH | O_DIRECTORY) : open_parent_to_read(path, name);
    // A directory itself (no name): a commit changes its entries, never what it is.
    if (opened >= 0 && !listing && name.empty()) {
        (void)::close(static_cast<int>(opened)); // an O_PATH lookup descriptor
        return 0;
    }
    hold.lock();
    if (opened < 0) {
        // A path that leads nowhere yet may lead to a file a queued commit makes (or
        // through it, which fails another way).
        if (makes_on_the_way(q.commits, path_key(path))) wait_until_empty(q, hold);
        return 0;
    }
    const Descriptor dir{static_cast<int>(opened)};
    struct stat st;
    // A symbolic link at the end may lead to any queued name.
    const bool link = !listing && fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(st.st_mode);
    if (!q.commits.empty() && (link || lands_in(q.commits, dir.fd, name))) {
        wait_until_empty(q, hold);
    }
    if (listing) return 0;
    for (auto failed = q.failed.begin(); failed != q.failed.end(); ++failed) {
        if (failed->target != name ||
            !same_directory(dir.fd, failed->dir_device, failed->dir_inode)) {
            continue;
        }
        const int64_t failure = failed->failure;
        q.failed.erase(failed);
        answer_all(q);
        return failure;
    }
    return 0;
}

bool commit_queued_into(int dir, std::string_view name) {
    Queue& q = queue();
    const std::lock_guard hold(q.lock);
    return !q.commits.empty() && lands_in(q.commits, dir, name);
}

int64_t unanswered_commit_failure() {
    Queue& q = queue();
    const std::lock_guard hold(q.lock);
    return first_unanswered(q);
}

void forget_commit_failures() {
    Queue& q = queue();
    const std::lock_guard hold(q.lock);
    q.failed.clear();
    q.failing = 0;
}

} // namespace host
