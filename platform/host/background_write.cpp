// The background writer (background_write.h): pieces of at most 64 KiB, each in one of a
// few buffers, written in order by one host thread. The program waits only when every
// buffer is taken, that is when the page cache or the disk is slower than the program.
#include "platform/host/background_write.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "platform/host/errors.h"
#include "platform/host/faults.h"
#include "platform/host/operation_log.h"

namespace host {

namespace {

constexpr size_t piece_bytes = 65536;
constexpr size_t piece_count = 16;
// The disk starts writing a file's pages once this many bytes past the last such start
// are in the page cache: the fsync of a commit then waits only for the last piece.
constexpr uint64_t write_behind_bytes = 4 << 20;

struct Piece {
    int fd;
    uint64_t offset;
    size_t length;
    size_t buffer;
};

struct Writer {
    std::mutex lock;
    std::condition_variable work; // the thread waits for pieces
    std::condition_variable done; // writes wait for a free buffer, drains for the end
    std::deque<Piece> queue;
    size_t busy = 0; // pieces queued or being written
    std::set<size_t> free_buffers;
    std::map<int, int> failures; // descriptor -> errno of its first failed piece
    bool running = false;
    uint8_t buffers[piece_count][piece_bytes];
};

Writer& writer() {
    static Writer* the_writer = new Writer; // lives as long as the process: never destroyed
    return *the_writer;
}

// Descriptors that take background writes now; touched by the program's thread only. A
// drain of one that never started (its open failed half-way) has nothing to wait for.
std::set<int> background_files;

// Starts write-back of the whole windows that the bytes [from, to) completed. Only a
// hint: an error of the write-back itself is what the commit's fsync reports.
void start_write_back(int fd, uint64_t from, uint64_t to) {
    const uint64_t first = from / write_behind_bytes * write_behind_bytes;
    const uint64_t last = to / write_behind_bytes * write_behind_bytes;
    if (last == first) return;
    (void)sync_file_range(fd, static_cast<off_t>(first), static_cast<off_t>(last - first),
                          SYNC_FILE_RANGE_WRITE);
}

int write_piece(const Piece& piece, const uint8_t* bytes) {
    if (const int injected = injected_operation_fault(HostOperation::Piece)) return injected;
    for (size_t put = 0; put < piece.length;) {
        const ssize_t n = ::pwrite(piece.fd, bytes + put, piece.length - put,
                                   static_cast<off_t>(piece.offset + put));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        put += static_cast<size_t>(n);
    }
    log_write(piece.fd, piece.offset, bytes, piece.length);
    start_write_back(piece.fd, piece.offset, piece.offset + piece.length);
    return 0;
}

void write_pieces(Writer& w) {
    std::unique_lock hold(w.lock);
    for (;;) {
        w.work.wait(hold, [&] { return !w.queue.empty(); });
        const Piece piece = w.queue.front();
        w.queue.pop_front();
        hold.unlock();
        const int error = write_piece(piece, w.buffers[piece.buffer]);
        hold.lock();
        if (error != 0) w.failures.emplace(piece.fd, error); // the first one stays
        w.free_buffers.insert(piece.buffer);
        w.busy--;
        w.done.notify_all();
    }
}

// A fork copies only the thread that calls it: it waits until every piece is written, and
// the child starts a writing thread of its own when it next writes.
void before_fork() {
    Writer& w = writer();
    std::unique_lock hold(w.lock);
    w.done.wait(hold, [&] { return w.busy == 0; });
    hold.release(); // stays locked across the fork
}

void after_fork_in_parent() {
    writer().lock.unlock();
}

// The child has no writing thread, but the condition variables still count the parent's
// thread among their waiters: a signal would wait for it for ever. They start afresh.
void after_fork_in_child() {
    Writer& w = writer();
    w.running = false;
    new (&w.work) std::condition_variable;
    new (&w.done) std::condition_variable;
    w.lock.unlock();
}

// The thread takes no signals: they stay with the program's thread, as without it.
void start_thread(Writer& w) {
    static bool fork_handlers_set = false;
    if (!fork_handlers_set) {
        (void)pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
        fork_handlers_set = true;
        for (size_t i = 0; i < piece_count; i++) w.free_buffers.insert(i);
    }
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread(write_pieces, std::ref(w)).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    w.running = true;
}

size_t take_buffer(Writer& w, std::unique_lock<std::mutex>& hold) {
    w.done.wait(hold, [&] { return !w.free_buffers.empty(); });
    const size_t buffer = *w.free_buffers.begin();
    w.free_buffers.erase(w.free_buffers.begin());
    return buffer;
}

} // namespace

void start_background_writes(int fd) {
    Writer& w = writer();
    const std::lock_guard hold(w.lock);
    if (!w.running) start_thread(w);
    w.failures.erase(fd); // a descriptor number used before
    background_files.insert(fd);
}

int64_t write_in_background(GuestMemory& memory, uint64_t data, uint64_t length, int fd) {
    Writer& w = writer();
    std::unique_lock hold(w.lock);
    if (!w.running) start_thread(w); // a forked child's first write
    if (const auto failed = w.failures.find(fd); failed != w.failures.end()) {
        return errno_failure(failed->second);
    }
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return errno_failure(errno);
    const uint64_t end = static_cast<uint64_t>(at) + length;
    // The size moves now, so that file_size answers at once and a file over the host's
    // size limit is refused by this call.
    if (length > 0 && ftruncate(fd, static_cast<off_t>(end)) != 0) return errno_failure(errno);
    if (length > 0) log_truncate(fd, end);
    for (uint64_t done = 0; done < length;) {
        const size_t piece = length - done < piece_bytes ? length - done : piece_bytes;
        const size_t buffer = take_buffer(w, hold);
        hold.unlock(); // the buffer is this call's until it is queued
        const bool copied = memory.read(data + done, w.buffers[buffer], piece);
        hold.lock();
        if (!copied) {
            w.free_buffers.insert(buffer);
            // What came before stays.
            if (ftruncate(fd, at + static_cast<off_t>(done)) == 0) log_truncate(fd, at + done);
            return failure(ErrorKind::InvalidArgument);
        }
        w.queue.push_back({fd, static_cast<uint64_t>(at) + done, piece, buffer});
        w.busy++;
        w.work.notify_one();
        done += piece;
    }
    if (lseek(fd, static_cast<off_t>(end), SEEK_SET) < 0) return errno_failure(errno);
    return 0;
}

int drain_background_writes(int fd) {
    if (background_files.erase(fd) == 0) return 0;
    Writer& w = writer();
    std::unique_lock hold(w.lock);
    w.done.wait(hold, [&] { return w.busy == 0; });
    const auto failed = w.failures.find(fd);
    if (failed == w.failures.end()) return injected_operation_fault(HostOperation::Drain);
    const int error = failed->second;
    w.failures.erase(failed);
    return error;
}

} // namespace host
