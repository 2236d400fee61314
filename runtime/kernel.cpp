// Typed wrappers over kernel_call: argument packing and the turn of results into
// ErrorKinds happen here and nowhere else.
#include "runtime/kernel.h"

#include "runtime/console_input.h"
#include "runtime/panic.h"

namespace {

// The kernel receives a bare 64-bit address, so the length or capacity of what it points at has to
// travel as an argument of its own.
uint64_t arg(const void* pointer) {
    return reinterpret_cast<uint64_t>(pointer);
}

// Returns the kernel's signed result untouched; arguments a call does not use go out as zero.
// Wrappers that come straight here, not through checked, have no way to report an ErrorKind.
int64_t call(KernelCall number, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0) {
    return kernel_call(static_cast<uint64_t>(number), a, b, c, d);
}

// Every call but the console's: long work is made of them, so this is where it looks for
// Ctrl-C.
Result<uint64_t> checked(KernelCall number, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0,
                         uint64_t d = 0) {
    check_for_interrupt(Look::Sometimes);
    return kernel_result(call(number, a, b, c, d));
}

// While work watches for Ctrl-C a receive waits in slices, so a stalled server holds the
// program for at most one slice after the key; the whole time-out stays the same.
constexpr uint64_t receive_slice_ms = 250;

// A call that fills a buffer never reports more bytes than the buffer holds; a kernel that
// does is broken, and going on would read past the buffer.
Result<uint64_t> filled(Result<uint64_t> result, size_t capacity) {
    // A failed result passes through with its value unread. A full buffer is fine: with a capacity
    // of 4096, a result of 4096 passes and 4097 panics.
    if (result.ok() && result.value > capacity) panic();
    return result;
}

} // namespace

namespace kernel {

void exit(int32_t status) {
    // Sign-extend so that a negative status reaches the kernel as the same value.
    (void)call(KernelCall::exit, static_cast<uint64_t>(static_cast<int64_t>(status)));
    // The header declares exit as noreturn, so control must not reach the caller even if the
    // kernel call comes back. panic asks for the exit once more, with its own status, and then
    // traps.
    panic();
}

void console_write(Text text) {
    (void)call(KernelCall::console_write, arg(text.data), text.length);
    note_console_output(text);
}

uint64_t clock_ticks() {
    return static_cast<uint64_t>(call(KernelCall::clock_ticks));
}
uint32_t clock_seconds() {
    return static_cast<uint32_t>(call(KernelCall::clock_seconds));
}
uint8_t console_read_byte() {
    return console_input_read_byte();
}
bool console_pending() {
    return console_input_pending();
}
uint64_t console_size() {
    return static_cast<uint64_t>(call(KernelCall::console_size));
}

Result<uint64_t> read_file(Text path, uint8_t* buffer, size_t capacity) {
    // The capacity is passed twice, once to tell the kernel its limit and once to check the answer
    // against it; both must be the same number.
    return filled(
        checked(KernelCall::read_file, arg(path.data), path.length, arg(buffer), capacity),
        capacity);
}

Result<uint64_t> list_dir(Text path, uint8_t* buffer, size_t capacity) {
    return filled(checked(KernelCall::list_dir, arg(path.data), path.length, arg(buffer), capacity),
                  capacity);
}

Result<uint64_t> create(Text path, CreateKind kind) {
    return checked(KernelCall::create, arg(path.data), path.length, static_cast<uint64_t>(kind));
}

Result<uint64_t> write_file(Text path, const uint8_t* data, size_t length) {
    return checked(KernelCall::write_file, arg(path.data), path.length, arg(data), length);
}

Result<uint64_t> remove(Text path) {
    return checked(KernelCall::remove, arg(path.data), path.length);
}

Result<uint64_t> rename(Text old_path, Text new_name) {
    // Two texts use up all four arguments.
    return checked(KernelCall::rename, arg(old_path.data), old_path.length, arg(new_name.data),
                   new_name.length);
}

Result<uint64_t> stat(Text path, uint8_t* buffer, size_t capacity) {
    return filled(checked(KernelCall::stat, arg(path.data), path.length, arg(buffer), capacity),
                  capacity);
}

Result<uint64_t> set_owner_mode(Text path, uint32_t uid, uint32_t gid, uint32_t mode) {
    // The uid fills the low 32 bits and the gid the high 32: uid 1000 with gid 100 gives 100 *
    // 2^32 + 1000. The gid must be widened before the shift, since shifting a 32-bit value by 32
    // is undefined.
    const uint64_t owner = uid | (static_cast<uint64_t>(gid) << 32);
    return checked(KernelCall::set_owner_mode, arg(path.data), path.length, owner, mode);
}

Result<uint64_t> open(Text path, OpenMode mode) {
    return checked(KernelCall::open, arg(path.data), path.length, static_cast<uint64_t>(mode));
}

Result<uint64_t> read(uint64_t handle, uint8_t* buffer, size_t capacity) {
    return filled(checked(KernelCall::read, handle, arg(buffer), capacity), capacity);
}

Result<uint64_t> write(uint64_t handle, const uint8_t* data, size_t length) {
    return checked(KernelCall::write, handle, arg(data), length);
}

Result<uint64_t> file_size(uint64_t handle) {
    return checked(KernelCall::file_size, handle);
}

Result<uint64_t> close(uint64_t handle, Commit commit) {
    // Each close states whether to keep or abandon, since the wrapper has no default.
    return checked(KernelCall::close, handle, static_cast<uint64_t>(commit));
}

Result<uint64_t> list_disks(uint8_t* buffer, size_t capacity) {
    return filled(checked(KernelCall::list_disks, arg(buffer), capacity), capacity);
}

Result<uint64_t> disk_write_sector(uint64_t disk, uint64_t sector, const uint8_t* data) {
    // No length goes along, so `data` must point at a whole sector.
    return checked(KernelCall::disk_write_sector, disk, sector, arg(data));
}

Result<uint64_t> mount(uint64_t disk, uint64_t partition, Text path) {
    return checked(KernelCall::mount, disk, partition, arg(path.data), path.length);
}

Result<uint64_t> disk_unmount(uint64_t disk) {
    return checked(KernelCall::disk_unmount, disk);
}

Result<uint64_t> bios_boot_write(Text root, const uint8_t* data, size_t length) {
    return checked(KernelCall::bios_boot_write, arg(root.data), root.length, arg(data), length);
}

Result<uint64_t> net_resolve(Text host) {
    return checked(KernelCall::net_resolve, arg(host.data), host.length);
}

Result<uint64_t> net_connect(uint32_t address, uint16_t port) {
    return checked(KernelCall::net_connect, address, port);
}

Result<uint64_t> net_send(uint64_t connection, const uint8_t* data, size_t length) {
    return checked(KernelCall::net_send, connection, arg(data), length);
}

Result<uint64_t> net_receive(uint64_t connection, uint8_t* buffer, size_t capacity,
                             uint64_t timeout_ms) {
    for (;;) {
        const uint64_t wait_ms = watching_for_interrupt() && timeout_ms > receive_slice_ms
                                     ? receive_slice_ms
                                     : timeout_ms;
        const Result<uint64_t> got = filled(
            checked(KernelCall::net_receive, connection, arg(buffer), capacity, wait_ms), capacity);
        if (got.error != ErrorKind::TimedOut || wait_ms == timeout_ms) return got;
        timeout_ms -= wait_ms;
        check_for_interrupt(Look::Now);
    }
}

void net_close(uint64_t connection) {
    (void)call(KernelCall::net_close, connection);
}

Result<uint64_t> hash_password(Text password, uint8_t* buffer, size_t capacity) {
    return filled(checked(KernelCall::hash_password, arg(password.data), password.length,
                          arg(buffer), capacity),
                  capacity);
}

Text failure_reason(uint8_t* buffer, size_t capacity) {
    // Made at once, with no look for Ctrl-C first: any call in between (that look is one)
    // would be the latest, and the reason would be gone.
    const int64_t got = call(KernelCall::failure_reason, arg(buffer), capacity);
    // A kernel without the call answers with an error, or with anything at all.
    if (got <= 0 || static_cast<uint64_t>(got) > capacity) return Text();
    return utf8_prefix(buffer, static_cast<size_t>(got));
}

} // namespace kernel
