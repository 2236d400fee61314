// The host kernel's handler of each call of the table, with the call's arguments as the
// table gives them (a text is its address and length in the program). Each returns the
// call's value or a failure (errors.h). The call table is in dispatch.cpp.
#pragma once

#include <stdint.h>

#include "platform/host/guest_memory.h"

namespace host {

// files.cpp: calls on paths
int64_t read_file(GuestMemory& memory, uint64_t path, uint64_t path_length, uint64_t buffer,
                  uint64_t capacity);
int64_t list_dir(GuestMemory& memory, uint64_t path, uint64_t path_length, uint64_t buffer,
                 uint64_t capacity);
int64_t create(GuestMemory& memory, uint64_t path, uint64_t path_length, uint64_t kind);
int64_t write_file(GuestMemory& memory, uint64_t path, uint64_t path_length, uint64_t data,
                   uint64_t length);
int64_t remove(GuestMemory& memory, uint64_t path, uint64_t path_length);
int64_t rename(GuestMemory& memory, uint64_t path, uint64_t path_length, uint64_t new_name,
               uint64_t new_name_length);
int64_t stat(GuestMemory& memory, uint64_t path, uint64_t path_length, uint64_t buffer,
             uint64_t capacity);
int64_t set_owner_mode(GuestMemory& memory, uint64_t path, uint64_t path_length, uint64_t owner,
                       uint64_t mode);

// handles.cpp: file handles
int64_t open(GuestMemory& memory, uint64_t path, uint64_t path_length, uint64_t mode);
int64_t read(GuestMemory& memory, uint64_t handle, uint64_t buffer, uint64_t capacity);
int64_t write(GuestMemory& memory, uint64_t handle, uint64_t data, uint64_t length);
int64_t file_size(uint64_t handle);
int64_t close(uint64_t handle, uint64_t commit);
// Every handle still open is closed without commit (the program's end).
void abandon_all_handles();

// console.cpp: the console
int64_t console_write(GuestMemory& memory, uint64_t text, uint64_t length);
// The next byte of input, or false when the input has ended (end of file, a hung-up
// terminal, a read error): the call table then ends the program.
bool console_read_byte(uint8_t& byte);
int64_t console_pending();
int64_t console_size();

// clock.cpp
int64_t clock_ticks();
int64_t clock_seconds();

// password.cpp
int64_t hash_password(GuestMemory& memory, uint64_t password, uint64_t password_length,
                      uint64_t buffer, uint64_t capacity);

// mounts.cpp: a partition's file system at a path
int64_t mount(GuestMemory& memory, uint64_t disk, uint64_t partition, uint64_t path,
              uint64_t path_length);

// bios_boot.cpp: the BIOS boot code onto the disk that holds a root
int64_t bios_boot_write(GuestMemory& memory, uint64_t path, uint64_t path_length, uint64_t data,
                        uint64_t length);

} // namespace host
