// How the host kernel reaches a program's memory. The host build's programs share the
// kernel's address space, so their interface is a plain copy; the runner of real Halvex
// executables reads and writes the child's memory instead. Every kernel call copies
// through this interface and never dereferences a program's address itself.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

struct GuestMemory {
    // False when the range is not readable or writable in the program.
    virtual bool read(uint64_t address, void* out, size_t length) = 0;
    virtual bool write(uint64_t address, const void* in, size_t length) = 0;
    // Writes `length` bytes of the program's memory at `address` into the file `fd` at
    // `offset` (the disks' sector writes): 0, or -1 with errno set (EFAULT when the range is
    // not readable). This form copies through read(); the host build's memory hands the
    // program's buffer straight to pwrite, saving a copy and a system call per sector.
    virtual int write_to_file(int fd, uint64_t address, size_t length, uint64_t offset);
    // One recv of at most `length` bytes from the socket `fd` into the program's memory at
    // `address`, with recv's `flags`: recv's answer, with errno EFAULT for a range the
    // program cannot take. This form receives into a chunk and copies through write(); the
    // host build's memory receives into the program's buffer itself.
    virtual ssize_t receive_from_socket(int fd, uint64_t address, size_t length, int flags);
    // One read of at most `length` bytes from the file `fd` into the program's memory at
    // `address`: read's answer, with errno EFAULT for a range the program cannot take. This
    // form reads into a chunk and copies through write(); the host build's memory reads into
    // the program's buffer itself, saving a copy and a system call per piece of a file.
    virtual ssize_t read_from_file(int fd, uint64_t address, size_t length);

  protected:
    ~GuestMemory() = default;
};

GuestMemory& direct_memory();
