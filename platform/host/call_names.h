// The names of the kernel calls (those of runtime/kernel.h), for the settings that refer to
// calls (HALVEX_FAULT). The call table (dispatch.cpp) checks that it serves exactly these
// calls, in this order.
#pragma once

#include <stdint.h>
#include <string_view>

#include "runtime/count_of.h"
#include "runtime/kernel.h"

namespace host {

struct CallName {
    KernelCall number;
    std::string_view name;
};

// Every call of the kernel, in the order of their numbers.
inline constexpr CallName call_names[] = {
    {KernelCall::exit, "exit"},
    {KernelCall::console_write, "console_write"},
    {KernelCall::clock_ticks, "clock_ticks"},
    {KernelCall::read_file, "read_file"},
    {KernelCall::list_dir, "list_dir"},
    {KernelCall::create, "create"},
    {KernelCall::write_file, "write_file"},
    {KernelCall::console_read_byte, "console_read_byte"},
    {KernelCall::remove, "remove"},
    {KernelCall::rename, "rename"},
    {KernelCall::list_disks, "list_disks"},
    {KernelCall::disk_write_sector, "disk_write_sector"},
    {KernelCall::mount, "mount"},
    {KernelCall::console_size, "console_size"},
    {KernelCall::disk_unmount, "disk_unmount"},
    {KernelCall::net_connect, "net_connect"},
    {KernelCall::net_send, "net_send"},
    {KernelCall::net_receive, "net_receive"},
    {KernelCall::net_close, "net_close"},
    {KernelCall::net_resolve, "net_resolve"},
    {KernelCall::bios_boot_write, "bios_boot_write"},
    {KernelCall::clock_seconds, "clock_seconds"},
    {KernelCall::console_pending, "console_pending"},
    {KernelCall::open, "open"},
    {KernelCall::read, "read"},
    {KernelCall::write, "write"},
    {KernelCall::file_size, "file_size"},
    {KernelCall::close, "close"},
    {KernelCall::stat, "stat"},
    {KernelCall::hash_password, "hash_password"},
    {KernelCall::set_owner_mode, "set_owner_mode"},
    {KernelCall::failure_reason, "failure_reason"},
};
inline constexpr size_t call_count = count_of(call_names);

// The number of the call named `name`; false if none.
inline bool call_number_of(std::string_view name, uint64_t& number) {
    for (const CallName& call : call_names) {
        if (call.name == name) {
            number = static_cast<uint64_t>(call.number);
            return true;
        }
    }
    return false;
}

} // namespace host
