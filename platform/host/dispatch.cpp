// The call table: every kernel call, by number, to the function that serves it. A call the
// table does not serve answers NotSupported; a call that HALVEX_FAULT hits is not served.
#include <stdint.h>

#include "platform/host/call_names.h"
#include "platform/host/calls.h"
#include "platform/host/console.h"
#include "platform/host/disks.h"
#include "platform/host/durability.h"
#include "platform/host/errors.h"
#include "platform/host/failure_reason.h"
#include "platform/host/faults.h"
#include "platform/host/host_kernel.h"
#include "platform/host/lifecycle.h"
#include "platform/host/network.h"
#include "platform/host/operation_log.h"
#include "runtime/count_of.h"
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

struct CallEntry {
    KernelCall number;
    CallHandler handler;
};

// Has a result type only to fit CallHandler; once it runs, host_kernel_call does not return to its
// caller.
[[noreturn]] int64_t serve_exit(GuestMemory&, const CallArguments& x) {
    host_kernel_exit(static_cast<int64_t>(x.a));
}

// The end of the input (end of file, a hung-up terminal, SIGTERM or SIGHUP) is a failed
// read, every time: the program decides how it ends.
int64_t serve_console_read_byte(GuestMemory&, const CallArguments&) {
    uint8_t byte = 0;
    if (!console_read_byte(byte)) return failure(ErrorKind::IoError);
    return byte;
}

// Every call of the kernel, in the order of their numbers.
constexpr CallEntry calls[] = {
    {KernelCall::exit, serve_exit},
    {KernelCall::console_write,
     [](GuestMemory& m, const CallArguments& x) { return console_write(m, x.a, x.b); }},
    {KernelCall::clock_ticks, [](GuestMemory&, const CallArguments&) { return clock_ticks(); }},
    {KernelCall::read_file,
     [](GuestMemory& m, const CallArguments& x) { return read_file(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::list_dir,
     [](GuestMemory& m, const CallArguments& x) { return list_dir(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::create,
     [](GuestMemory& m, const CallArguments& x) { return create(m, x.a, x.b, x.c); }},
    {KernelCall::write_file,
     [](GuestMemory& m, const CallArguments& x) { return write_file(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::console_read_byte, serve_console_read_byte},
    {KernelCall::remove,
     [](GuestMemory& m, const CallArguments& x) { return remove(m, x.a, x.b); }},
    {KernelCall::rename,
     [](GuestMemory& m, const CallArguments& x) { return rename(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::list_disks,
     [](GuestMemory& m, const CallArguments& x) { return list_disks(m, x.a, x.b); }},
    {KernelCall::disk_write_sector,
     [](GuestMemory& m, const CallArguments& x) { return disk_write_sector(m, x.a, x.b, x.c); }},
    {KernelCall::mount,
     [](GuestMemory& m, const CallArguments& x) { return mount(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::console_size, [](GuestMemory&, const CallArguments&) { return console_size(); }},
    {KernelCall::disk_unmount,
     [](GuestMemory&, const CallArguments& x) { return disk_unmount(x.a); }},
    {KernelCall::net_connect,
     [](GuestMemory&, const CallArguments& x) { return net_connect(x.a, x.b); }},
    {KernelCall::net_send,
     [](GuestMemory& m, const CallArguments& x) { return net_send(m, x.a, x.b, x.c); }},
    {KernelCall::net_receive,
     [](GuestMemory& m, const CallArguments& x) { return net_receive(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::net_close, [](GuestMemory&, const CallArguments& x) { return net_close(x.a); }},
    {KernelCall::net_resolve,
     [](GuestMemory& m, const CallArguments& x) { return net_resolve(m, x.a, x.b); }},
    {KernelCall::bios_boot_write,
     [](GuestMemory& m, const CallArguments& x) { return bios_boot_write(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::clock_seconds, [](GuestMemory&, const CallArguments&) { return clock_seconds(); }},
    {KernelCall::console_pending,
     [](GuestMemory&, const CallArguments&) { return console_pending(); }},
    {KernelCall::open,
     [](GuestMemory& m, const CallArguments& x) { return open(m, x.a, x.b, x.c); }},
    {KernelCall::read,
     [](GuestMemory& m, const CallArguments& x) { return read(m, x.a, x.b, x.c); }},
    {KernelCall::write,
     [](GuestMemory& m, const CallArguments& x) { return write(m, x.a, x.b, x.c); }},
    {KernelCall::file_size, [](GuestMemory&, const CallArguments& x) { return file_size(x.a); }},
    {KernelCall::close, [](GuestMemory&, const CallArguments& x) { return close(x.a, x.b); }},
    {KernelCall::stat,
     [](GuestMemory& m, const CallArguments& x) { return stat(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::hash_password,
     [](GuestMemory& m, const CallArguments& x) { return hash_password(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::set_owner_mode,
     [](GuestMemory& m, const CallArguments& x) { return set_owner_mode(m, x.a, x.b, x.c, x.d); }},
    {KernelCall::failure_reason,
     [](GuestMemory& m, const CallArguments& x) { return failure_reason(m, x.a, x.b); }},
};

// The table serves exactly the calls that have names, in the same order.
constexpr bool table_matches_names() {
    if (count_of(calls) != call_count) return false;
    for (size_t i = 0; i < call_count; i++) {
        if (calls[i].number != call_names[i].number) return false;
    }
    return true;
}
static_assert(table_matches_names());

// Calls that change files or disks: every earlier change is made durable first, so that
// no later change can reach the disk before it (durability.h). A commit (a close, or the
// host directory's write_file) joins the commit queue, which keeps the order itself; a
// create or a remove makes its barrier only when it will change something
// (host_directory.cpp).
constexpr KernelCall changing_calls[] = {
    KernelCall::rename,
    KernelCall::set_owner_mode,
    KernelCall::bios_boot_write,
    KernelCall::disk_write_sector,
};

bool changes_files(uint64_t number) {
    for (const KernelCall call : changing_calls) {
        if (static_cast<uint64_t>(call) == number) return true;
    }
    return false;
}

// 0, or the failure that stops a changing call before it is served.
int64_t barrier_before(uint64_t number) {
    if (number == static_cast<uint64_t>(KernelCall::console_write)) {
        // What the user reads has reached the disk. A failed flush cannot stop the text (the
        // program does not look at this answer, and its own report comes this way); the
        // next change answers it, or failing that, the end.
        (void)make_changes_durable();
        log_console();
        return 0;
    }
    if (!changes_files(number)) return 0;
    return barrier_before_change();
}

const CallEntry* find_call(uint64_t number) {
    for (const CallEntry& entry : calls) {
        // The table's number is widened rather than the guest's narrowed, so a guest number with
        // high bits set cannot pass for a small call number.
        if (static_cast<uint64_t>(entry.number) == number) return &entry;
    }
    return nullptr;
}

// The call served, unless HALVEX_FAULT fails it first.
int64_t serve_call(GuestMemory& memory, uint64_t number, uint64_t a, uint64_t b, uint64_t c,
                   uint64_t d) {
    if (const int64_t fault = injected_fault(number); fault < 0) {
        // A close always gives its handle back, even when its commit fails.
        if (number == static_cast<uint64_t>(KernelCall::close)) {
            (void)close(a, static_cast<uint64_t>(Commit::Abandon));
        }
        return fault;
    }
    const CallEntry* entry = find_call(number);
    if (entry == nullptr) return failure(ErrorKind::NotSupported);
    if (const int64_t refused = barrier_before(number); refused < 0) return refused;
    return entry->handler(memory, {a, b, c, d});
}

} // namespace

} // namespace host

// The call that asks for a failed call's reason is the one call that keeps it.
int64_t host_kernel_call(GuestMemory& memory, uint64_t number, uint64_t a, uint64_t b, uint64_t c,
                         uint64_t d) {
    const bool keeps_reason = number == static_cast<uint64_t>(KernelCall::failure_reason);
    if (!keeps_reason) host::forget_failure_reason();
    const int64_t result = host::serve_call(memory, number, a, b, c, d);
    // A call that found another way after a refusal (a retry) has no reason to give.
    if (result >= 0 && !keeps_reason) host::forget_failure_reason();
    return result;
}
