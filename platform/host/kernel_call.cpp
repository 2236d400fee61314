// The host build's kernel_call: the program and the host kernel share one address space.
#include <string.h>

#include "platform/host/host_kernel.h"
#include "runtime/kernel.h"

namespace {

struct DirectMemory final : GuestMemory {
    bool read(uint64_t address, void* out, size_t length) override {
        if (length != 0) memcpy(out, reinterpret_cast<const void*>(address), length);
        return true;
    }
    bool write(uint64_t address, const void* in, size_t length) override {
        if (length != 0) memcpy(reinterpret_cast<void*>(address), in, length);
        return true;
    }
};

} // namespace

GuestMemory& direct_memory() {
    static DirectMemory memory;
    return memory;
}

extern "C" int64_t kernel_call(uint64_t number, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return host_kernel_call(direct_memory(), number, a, b, c, d);
}
