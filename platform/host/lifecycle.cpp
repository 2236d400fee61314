// The host kernel's life: the settings put in force (from the environment, or from a test
// through host_kernel_configure), the console taken, and the end, where everything the
// program left open is abandoned or flushed before the process exits.
#include "platform/host/lifecycle.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/host/atomic_write.h"
#include "platform/host/calls.h"
#include "platform/host/clock.h"
#include "platform/host/commit_queue.h"
#include "platform/host/console.h"
#include "platform/host/disks.h"
#include "platform/host/durability.h"
#include "platform/host/errors.h"
#include "platform/host/failure_reason.h"
#include "platform/host/faults.h"
#include "platform/host/host_kernel.h"
#include "platform/host/mounts.h"
#include "platform/host/network.h"
#include "platform/host/operation_log.h"
#include "platform/host/paths.h"
#include "platform/host/settings.h"
#include "runtime/error.h"

namespace host {

namespace {

constexpr int settings_error_status = 2;
constexpr int64_t failure_status = 1;
constexpr int64_t panic_status = 101;

std::string open_root(const char* root) {
    if (root == nullptr || root[0] == '\0') {
        set_root_directory(-1);
        return "";
    }
    const int fd = ::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::string("HALVEX_ROOT '") + root + "': " + strerror(errno);
    set_root_directory(fd);
    return "";
}

} // namespace

// Everything the program changed is durable before it ends. A flush that failed where no
// call could answer it to the program (before a console write) is said here, and a run
// that would have ended well ends with status 1: the failure is never silent.
int64_t end_durably(int64_t status) {
    const int64_t unreported = make_changes_durable_at_end();
    if (unreported == 0) return status;
    const Text message = error_message(error_from_result(unreported));
    say_to_user("halvex host kernel: a change may not survive a power cut: " +
                std::string(message.data, message.length));
    return (status & 0xFF) == 0 ? failure_status : status;
}

int64_t status_after_unmount(int64_t status) {
    abandon_all_handles();
    std::string point;
    const int64_t flushed = unmount_all(point);
    if (flushed >= 0) return status;
    const Text message = error_message(error_from_result(flushed));
    say_to_user("halvex host kernel: writing out the file system mounted at " + point +
                " failed: " + std::string(message.data, message.length));
    return (status & 0xFF) == 0 ? failure_status : status;
}

void end_program(int64_t status, Ending ending) {
    abandon_all_handles();
    const int64_t final_status = status_after_unmount(end_durably(status));
    console_restore(ending);
    _exit(static_cast<int>(final_status & 0xFF));
}

} // namespace host

std::string host_kernel_configure(const HostSettings& settings) {
    host::abandon_all_handles();
    std::string point;
    (void)host::unmount_all(point); // a new configuration starts afresh; only an end reports
    host::close_all_connections();
    (void)host::make_changes_durable(); // what an earlier configuration changed
    host::forget_durability_state();
    host::forget_swept_directories();
    if (std::string problem = host::open_root(settings.root); !problem.empty()) return problem;
    if (std::string problem = host::set_faults(settings.faults ? settings.faults : "");
        !problem.empty()) {
        return "HALVEX_FAULT: " + problem;
    }
    if (std::string problem = host::set_disks(settings.disks ? settings.disks : "");
        !problem.empty()) {
        return "HALVEX_DISKS: " + problem;
    }
    if (std::string problem = host::set_time_scale(settings.time_scale ? settings.time_scale : "");
        !problem.empty()) {
        return "HALVEX_TIME_SCALE: " + problem;
    }
    if (std::string problem = host::set_operation_log(settings.trace ? settings.trace : "");
        !problem.empty()) {
        return "HALVEX_TRACE: " + problem;
    }
    return "";
}

void host_kernel_wait_for_commits() {
    (void)host::finish_queued_commits(); // a failure stays for the program's next call
}

void host_kernel_start() {
    HostSettings settings;
    settings.root = getenv("HALVEX_ROOT");
    settings.faults = getenv("HALVEX_FAULT");
    settings.disks = getenv("HALVEX_DISKS");
    settings.time_scale = getenv("HALVEX_TIME_SCALE");
    settings.trace = getenv("HALVEX_TRACE");
    if (std::string problem = host_kernel_configure(settings); !problem.empty()) {
        fprintf(stderr, "halvex host kernel: %s\n", problem.c_str());
        _exit(host::settings_error_status);
    }
    host::console_take();
}

void host_kernel_exit(int64_t status) {
    // A panic is the one abnormal end that comes through exit.
    const bool panicked = (status & 0xFF) == host::panic_status;
    host::end_program(status, panicked ? host::Ending::Abnormal : host::Ending::Normal);
}
