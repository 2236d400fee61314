// The kernel of the fuzz targets: the parsers under test make no call that matters, so
// every call answers "not supported". Only panic reaches exit, and a panic is a finding,
// so exit stops the target the way libFuzzer reports a crash.
#include "runtime/error.h"
#include "runtime/kernel.h"

extern "C" int64_t kernel_call(uint64_t number, uint64_t, uint64_t, uint64_t, uint64_t) {
    if (number == static_cast<uint64_t>(KernelCall::exit)) __builtin_trap();
    return -(static_cast<int64_t>(ErrorKind::NotSupported) + 1);
}
