// The one fatal stop: six bytes and status 101, nothing else, so it is safe from anywhere.
#include "runtime/panic.h"

#include <stdint.h>

#include "runtime/kernel_call.h"

inline constexpr int32_t panic_status = 101;

void panic() {
    static constexpr char message[] = "panic\n";
    (void)kernel_call(static_cast<uint64_t>(KernelCall::console_write),
                      reinterpret_cast<uint64_t>(message), sizeof message - 1);
    (void)kernel_call(static_cast<uint64_t>(KernelCall::exit), panic_status);
    // An exit that returns leaves nothing sound to do; stop the processor here.
    __builtin_trap();
}
