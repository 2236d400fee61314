// The entry every platform calls with the argument string; it never returns.
#include "runtime/frame.h"
#include "runtime/kernel.h"

void program_entry(const uint8_t* arguments, size_t length) {
    const int32_t status = run_frame(program_settings, text_of(arguments, length), program_main);
    kernel::exit(status);
}
