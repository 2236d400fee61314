// The one fatal stop: six bytes and status 101, nothing else, so it is safe from anywhere.
#include "runtime/console.h"
#include "runtime/frame.h"
#include "runtime/kernel.h"

inline constexpr int32_t panic_status = 101;

void panic() {
    console_print("panic\n");
    (void)kernel_call(static_cast<uint64_t>(KernelCall::exit), panic_status);
    // An exit that returns leaves nothing sound to do; stop the processor here.
    __builtin_trap();
}
