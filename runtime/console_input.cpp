// Console input: the bytes the kernel delivers, those that long work took off the console
// while it looked for Ctrl-C (kept for the next read, so typing ahead still works), and
// the end of the input.
#include "runtime/console_input.h"

#include "runtime/kernel_call.h"
#include "runtime/panic.h"

namespace {

// Typed ahead while work runs; past this many bytes the work stops looking, so nothing
// typed is ever dropped.
constexpr size_t typed_ahead_bytes = 256;
// The watch looks at the console once every this many kernel calls: 64 sectors or 4 MiB
// of copying, a few milliseconds of work, and a look costs a call of its own, which every
// eighth call would make a format a fifth slower.
constexpr uint32_t calls_per_look = 64;

uint8_t typed_ahead[typed_ahead_bytes];
size_t ahead_start = 0;
size_t ahead_end = 0;
bool input_ended = false;
EndOfInputHandler end_handler = nullptr;
Text watch_line;
bool watching = false;
uint32_t calls_since_look = 0;
bool output_at_line_start = true;

int64_t raw_read_byte() {
    return kernel_call(static_cast<uint64_t>(KernelCall::console_read_byte));
}
bool raw_pending() {
    return kernel_call(static_cast<uint64_t>(KernelCall::console_pending)) == 1;
}

// Written with the bare calls: this module sits below the kernel call wrappers, which look
// for Ctrl-C through it.
void raw_write(Text text) {
    (void)kernel_call(static_cast<uint64_t>(KernelCall::console_write),
                      reinterpret_cast<uint64_t>(text.data), text.length);
}

[[noreturn]] void end_work() {
    watching = false;
    if (!output_at_line_start) raw_write("\n");
    raw_write(watch_line);
    raw_write("\n");
    (void)kernel_call(static_cast<uint64_t>(KernelCall::exit), status_interrupted);
    panic(); // the kernel never returns from exit
}

} // namespace

uint8_t console_input_read_byte() {
    if (ahead_start < ahead_end) return typed_ahead[ahead_start++];
    if (!input_ended) {
        const int64_t result = raw_read_byte();
        if (result >= 0) return static_cast<uint8_t>(result);
        input_ended = true;
    }
    if (end_handler != nullptr) end_handler();
    return key_end_of_input;
}

bool console_input_pending() {
    return ahead_start < ahead_end || input_ended || raw_pending();
}

bool console_input_ended() {
    return input_ended && ahead_start == ahead_end;
}

void note_console_output(Text text) {
    if (!text.empty()) output_at_line_start = text.byte(text.length - 1) == '\n';
}

void set_end_of_input_handler(EndOfInputHandler handler) {
    end_handler = handler;
}

void watch_for_interrupt(Text state_line) {
    watch_line = state_line;
    watching = !state_line.empty();
    calls_since_look = calls_per_look - 1; // the first call looks: a key may be waiting already
}

bool watching_for_interrupt() {
    return watching;
}

size_t console_input_kept() {
    return ahead_end - ahead_start;
}

void console_input_forget() {
    ahead_start = ahead_end = 0;
    input_ended = false;
    end_handler = nullptr;
    watch_for_interrupt(Text());
}

void check_for_interrupt(Look look) {
    if (!watching) return;
    if (look == Look::Sometimes && ++calls_since_look < calls_per_look) return;
    calls_since_look = 0;
    // Input that ends while work runs (answers piped in, then the end of the pipe) leaves
    // the work to finish; only the next question sees the end.
    if (input_ended) return;
    if (ahead_start == ahead_end) ahead_start = ahead_end = 0;
    while (ahead_end < typed_ahead_bytes && raw_pending()) {
        const int64_t result = raw_read_byte();
        if (result < 0) {
            input_ended = true;
            return;
        }
        if (result == key_interrupt) end_work();
        typed_ahead[ahead_end++] = static_cast<uint8_t>(result);
    }
}
