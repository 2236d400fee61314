// The operation log (operation_log.h). Records are written with one write(2) each under a
// lock: the background writer's thread logs its pieces too.
#include "platform/host/operation_log.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

#include "platform/host/atomic_write.h"
#include "platform/host/paths.h"

namespace host {

namespace {

int log_fd = -1;

std::mutex& log_lock() {
    static std::mutex* lock = new std::mutex; // lives as long as the process
    return *lock;
}

// Where the descriptor really leads, as the machine names it.
std::string path_of(int dir, std::string_view name) {
    char where[4096];
    const ssize_t length = readlink(proc_fd_path(dir).c_str(), where, sizeof where - 1);
    std::string path = length > 0 ? std::string(where, static_cast<size_t>(length)) : "?";
    if (!name.empty()) path += "/" + std::string(name);
    return path;
}

// The log is a test aid: a record it cannot write is lost, never the program's call.
void append(const std::string& record, const void* bytes = nullptr, size_t length = 0) {
    const std::lock_guard hold(log_lock());
    if (log_fd < 0) return;
    (void)write_all(log_fd, record.data(), record.size());
    if (length > 0) (void)write_all(log_fd, bytes, length);
}

} // namespace

std::string set_operation_log(std::string_view path) {
    const std::lock_guard hold(log_lock());
    if (log_fd >= 0) (void)::close(log_fd); // records are written through as they come
    log_fd = -1;
    if (path.empty()) return "";
    const std::string name(path);
    log_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0) return "'" + name + "': " + strerror(errno);
    return "";
}

bool operation_log_on() {
    return log_fd >= 0;
}

void log_operation(std::string_view kind, int dir, std::string_view name) {
    if (!operation_log_on()) return;
    append(std::string(kind) + " " + path_of(dir, name) + "\n");
}

void log_rename(int dir, std::string_view from, std::string_view to) {
    if (!operation_log_on()) return;
    append("rename " + path_of(dir, from) + " " + path_of(dir, to) + "\n");
}

void log_write(int fd, uint64_t offset, const void* bytes, size_t length) {
    if (!operation_log_on()) return;
    append("write " + path_of(fd, "") + " " + std::to_string(offset) + " " +
               std::to_string(length) + "\n",
           bytes, length);
}

void log_truncate(int fd, uint64_t size) {
    if (!operation_log_on()) return;
    append("truncate " + path_of(fd, "") + " " + std::to_string(size) + "\n");
}

void log_console() {
    if (!operation_log_on()) return;
    append("console -\n");
}

} // namespace host
