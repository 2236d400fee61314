// The only place a Halvex executable enters the kernel (ABI in start.S).
#include <stdint.h>

#include "runtime/frame.h"
#include "runtime/kernel.h"

extern "C" int64_t kernel_call(uint64_t number, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    int64_t result;
    register uint64_t fourth asm("r10") = d;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(fourth)
                 : "rcx", "r11", "memory");
    return result;
}

extern "C" [[noreturn]] void halvex_start(const uint8_t* arguments, size_t length) {
    program_entry(arguments, length);
}
