// evil: checks that the kernel keeps programs out of its memory. The read below must end
// the program with a page fault; if it does not, isolation is broken and we say so.
#include <stdint.h>

#include "evil/settings.h"
#include "runtime/console.h"

constexpr ProgramSettings program_settings = evil_settings;

namespace {

constexpr uintptr_t kernel_address = 0x30000;

} // namespace

int32_t program_main(Text) {
    console_print("reading kernel memory at 0x30000...\n");
    // One real 64-bit load, made exactly once and not moved past the line above.
    const uint64_t value = *reinterpret_cast<const volatile uint64_t*>(kernel_address);
    console_print("read succeeded, isolation is broken\n");
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}
