// How the host kernel reaches a program's memory. The host build's programs share the
// kernel's address space, so their interface is a plain copy; the runner of real Halvex
// executables reads and writes the child's memory instead. Every kernel call copies
// through this interface and never dereferences a program's address itself.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct GuestMemory {
    // False when the range is not readable or writable in the program.
    virtual bool read(uint64_t address, void* out, size_t length) = 0;
    virtual bool write(uint64_t address, const void* in, size_t length) = 0;

  protected:
    ~GuestMemory() = default;
};

GuestMemory& direct_memory();
