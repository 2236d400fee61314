// The numbered kernel calls and the one function that makes them. Exactly one
// `kernel_call` is linked into each executable: the Halvex `syscall` stub, the host kernel
// on Linux, or the fake kernel of the unit tests. Nothing else of the runtime is needed to
// make a call, so the lowest pieces (panic) can make one without depending on the rest.
#pragma once

#include <stdint.h>

enum class KernelCall : uint64_t {
    exit = 0,
    console_write = 1,
    clock_ticks = 3,
    read_file = 4,
    list_dir = 5,
    create = 13,
    write_file = 14,
    console_read_byte = 15,
    remove = 19,
    rename = 20,
    list_disks = 21,
    disk_write_sector = 23,
    mount = 24,
    console_size = 25,
    disk_unmount = 26,
    net_connect = 27,
    net_send = 28,
    net_receive = 29,
    net_close = 30,
    net_resolve = 32,
    bios_boot_write = 33,
    clock_seconds = 34,
    console_pending = 35,
    open = 39,
    read = 40,
    write = 41,
    file_size = 43,
    close = 44,
    stat = 51,
    hash_password = 55,
    set_owner_mode = 57,
    // The host kernel's own: why its latest call failed, where the kind alone cannot say.
    // The Halvex kernel has no such call and answers it with an error, so the number lies
    // far past the others, clear of any call the Halvex kernel has between or after them.
    failure_reason = 200,
};

extern "C" int64_t kernel_call(uint64_t number, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0,
                               uint64_t d = 0);
