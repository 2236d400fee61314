// The call table and the host kernel's life: start (settings and console), one call at a
// time through the table, and the end. A call the table does not serve answers
// NotSupported.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/atomic_write.h"
#include "platform/host/calls.h"
#include "platform/host/console.h"
#include "platform/host/disks.h"
#include "platform/host/dispatch.h"
#include "platform/host/errors.h"
#include "platform/host/faults.h"
#include "platform/host/host_kernel.h"
#include "platform/host/lifecycle.h"
#include "platform/host/mounts.h"
#include "platform/host/network.h"
#include "platform/host/paths.h"
#include "platform/host/settings.h"
#include "runtime/kernel.h"

namespace host {

namespace {

// Routes numbered guest calls to their handlers, between a set-up and a shutdown.
// host_kernel_start reads the environment, has host_kernel_configure reset and fill the state the
// calls share, and takes the console last. host_kernel_call asks for an injected fault first, then
// looks the number up in the constant table and runs the handler found there. The exit call and
// host_kernel_exit meet in end_program, which cleans up and does not return. Configuration comes
// before the calls because root, faults and disks are kept as state, not passed along with a call.
struct CallArguments {
    uint64_t a, b, c, d;
};

using CallHandler = int64_t (*)(GuestMemory& memory, const CallArguments& args);

// A lambda without captures converts to the plain handler pointer, so a table row can adapt a
// call's own parameter list while the table stays constexpr.
struct CallEntry {
    KernelCall number;
    std::string_view name;
    CallHandler handler; // null: NotSupported on this host (yet)
};

// The process status when a setting is refused at start, before the console is taken.
constexpr int settings_error_status = 2;
constexpr int64_t panic_status = 101;

// Has a result type only to fit CallHandler; once it runs, host_kernel_call does not return to its
// caller.
[[noreturn]] int64_t serve_exit(GuestMemory&, const CallArguments& x) {
    host_kernel_exit(static_cast<int64_t>(x.a));
}

// Every call of the kernel, in the order of their numbers.
constexpr CallEntry calls[] = {
    {KernelCall::exit, "exit", serve_exit},
    {KernelCall::console_write, "console_write",
     [](GuestMemory& m, const CallArguments& x) { return console_write(m, x.a, x.b); }},
    {KernelCall::clock_ticks, "clock_ticks",
     [](GuestMemory&, const CallArguments&) { return clock_ticks(); }},
    {KernelCall::read_file, "read_file",
     [](GuestMemory& m, const CallArguments& x) { return read_file(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::list_dir, "list_dir",
     [](GuestMemory& m, const CallArguments& x) { return list_dir(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::create, "create",
     [](GuestMemory& m, const CallArguments& x) { return create(m, x.a, x.b, x.c); }},
    {KernelCall::write_file, "write_file",
     [](GuestMemory& m, const CallArguments& x) { return write_file(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::console_read_byte, "console_read_byte",
     [](GuestMemory&, const CallArguments&) { return console_read_byte(); }},
    {KernelCall::remove, "remove",
     [](GuestMemory& m, const CallArguments& x) { return remove(m, x.a, x.b); }},
    {KernelCall::rename, "rename",
     [](GuestMemory& m, const CallArguments& x) { return rename(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::list_disks, "list_disks",
     [](GuestMemory& m, const CallArguments& x) { return list_disks(m, x.a, x.b); }},
    {KernelCall::disk_write_sector, "disk_write_sector",
     [](GuestMemory& m, const CallArguments& x) { return disk_write_sector(m, x.a, x.b, x.c); }},
    {KernelCall::mount, "mount",
     [](GuestMemory& m, const CallArguments& x) { return mount(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::console_size, "console_size",
     [](GuestMemory&, const CallArguments&) { return console_size(); }},
    {KernelCall::disk_unmount, "disk_unmount",
     [](GuestMemory&, const CallArguments& x) { return disk_unmount(x.a); }},
    {KernelCall::net_connect, "net_connect",
     [](GuestMemory&, const CallArguments& x) { return net_connect(x.a, x.b); }},
    {KernelCall::net_send, "net_send",
     [](GuestMemory& m, const CallArguments& x) { return net_send(m, x.a, x.b, x.c); }},
    {KernelCall::net_receive, "net_receive",
     [](GuestMemory& m, const CallArguments& x) { return net_receive(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::net_close, "net_close",
     [](GuestMemory&, const CallArguments& x) { return net_close(x.a); }},
    {KernelCall::net_resolve, "net_resolve",
     [](GuestMemory& m, const CallArguments& x) { return net_resolve(m, x.a, x.b); }},
    {KernelCall::bios_boot_write, "bios_boot_write",
     [](GuestMemory& m, const CallArguments& x) { return bios_boot_write(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::clock_seconds, "clock_seconds",
     [](GuestMemory&, const CallArguments&) { return clock_seconds(); }},
    {KernelCall::console_pending, "console_pending",
     [](GuestMemory&, const CallArguments&) { return console_pending(); }},
    {KernelCall::open, "open",
     [](GuestMemory& m, const CallArguments& x) { return open(m, x.a, x.b, x.c); }},
    {KernelCall::read, "read",
     [](GuestMemory& m, const CallArguments& x) { return read(m, x.a, x.b, x.c); }},
    {KernelCall::write, "write",
     [](GuestMemory& m, const CallArguments& x) { return write(m, x.a, x.b, x.c); }},
    {KernelCall::file_size, "file_size",
     [](GuestMemory&, const CallArguments& x) { return file_size(x.a); }},
    {KernelCall::close, "close",
     [](GuestMemory&, const CallArguments& x) { return close(x.a, x.b); }},
    {KernelCall::stat, "stat",
     [](GuestMemory& m, const CallArguments& x) { return stat(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::hash_password, "hash_password",
     [](GuestMemory& m, const CallArguments& x) { return hash_password(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::set_owner_mode, "set_owner_mode",
     [](GuestMemory& m, const CallArguments& x) { return set_owner_mode(m, x.a, x.b, x.c, x.d); }},
};

const CallEntry* find_call(uint64_t number) {
    for (const CallEntry& entry : calls) {
        // The table's number is widened rather than the guest's narrowed, so a guest number with
        // high bits set cannot pass for a small call number.
        if (static_cast<uint64_t>(entry.number) == number) return &entry;
    }
    return nullptr;
}

// A missing or empty setting is valid and is passed on as -1. When the directory cannot be opened,
// set_root_directory is not called, so the earlier root stays as it was.
std::string open_root(const char* root) {
    if (root == nullptr || root[0] == '\0') {
        set_root_directory(-1);
        return "";
    }
    // O_PATH gives a descriptor that serves as a starting point for lookups and needs no read
    // permission on the directory itself.
    const int fd = ::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::string("HALVEX_ROOT '") + root + "': " + strerror(errno);
    set_root_directory(fd);
    return "";
}

} // namespace

// The match is exact, including case; `number` is left untouched when nothing matches.
bool call_number_of(std::string_view name, uint64_t& number) {
    for (const CallEntry& entry : calls) {
        if (entry.name == name) {
            number = static_cast<uint64_t>(entry.number);
            return true;
        }
    }
    return false;
}

// Handles go before the mounts because open files can keep a file system busy. _exit runs no
// atexit handlers and flushes no stdio buffers, and only the low byte of the status survives: 256
// ends as 0, -1 as 255. The fatal signal handler does not come through here; it restores the
// console and raises the signal again.
void end_program(int64_t status, Ending ending) {
    abandon_all_handles();
    unmount_all();
    console_restore(ending);
    _exit(static_cast<int>(status & 0xFF));
}

} // namespace host

// Can be called again to change the settings: what the earlier ones left open is dropped first,
// and mounts go before set_disks closes the images. The first problem ends it without undoing
// earlier steps, so a bad disk setting leaves the new root and faults in force, with no disks.
std::string host_kernel_configure(const HostSettings& settings) {
    host::abandon_all_handles();
    host::unmount_all();
    host::close_all_connections();
    host::forget_swept_directories();
    if (std::string problem = host::open_root(settings.root); !problem.empty()) return problem;
    // A null setting becomes "" here, since a string_view must not be built from a null pointer.
    if (std::string problem = host::set_faults(settings.faults ? settings.faults : "");
        !problem.empty()) {
        return "HALVEX_FAULT: " + problem;
    }
    if (std::string problem = host::set_disks(settings.disks ? settings.disks : "");
        !problem.empty()) {
        return "HALVEX_DISKS: " + problem;
    }
    return "";
}

// getenv gives null for an unset variable, which host_kernel_configure accepts for all three
// settings.
void host_kernel_start() {
    HostSettings settings;
    settings.root = getenv("HALVEX_ROOT");
    settings.faults = getenv("HALVEX_FAULT");
    settings.disks = getenv("HALVEX_DISKS");
    if (std::string problem = host_kernel_configure(settings); !problem.empty()) {
        fprintf(stderr, "halvex host kernel: %s\n", problem.c_str());
        _exit(host::settings_error_status);
    }
    // Comes last so that a settings error is printed on a terminal still in its normal mode, and
    // the _exit above has nothing to restore.
    host::console_take();
}

int64_t host_kernel_call(GuestMemory& memory, uint64_t number, uint64_t a, uint64_t b, uint64_t c,
                         uint64_t d) {
    // Only a negative value is a fault. This runs before the lookup, so an injected fault replaces
    // the call and its handler does not run.
    if (const int64_t fault = host::injected_fault(number); fault < 0) {
        // A close always gives its handle back, even when its commit fails.
        if (number == static_cast<uint64_t>(KernelCall::close)) (void)host::close(a, 0);
        return fault;
    }
    const host::CallEntry* entry = host::find_call(number);
    if (entry == nullptr || entry->handler == nullptr) {
        // An unknown number and a row with a null handler get the same answer.
        return host::failure(ErrorKind::NotSupported);
    }
    return entry->handler(memory, {a, b, c, d});
}

void host_kernel_exit(int64_t status) {
    // A panic is the one abnormal end that comes through exit.
    const bool panicked = (status & 0xFF) == host::panic_status;
    // The comparison uses the same low byte that end_program hands to _exit, so status 357 (256 +
    // 101) also counts as a panic, and the alternate screen is left.
    host::end_program(status, panicked ? host::Ending::Abnormal : host::Ending::Normal);
}
