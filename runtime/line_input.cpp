// Line input: the kernel does no line editing, so Backspace, Enter, echo, the escape
// sequences of special keys and the keys that cancel are handled here, byte by byte.
#include "runtime/line_input.h"

#include "runtime/console.h"
#include "runtime/console_input.h"
#include "runtime/kernel.h"

namespace {

bool is_printable(uint8_t byte) {
    return byte >= 32 && byte <= 126;
}
bool is_parameter(uint8_t byte) {
    return (byte >= '0' && byte <= '9') || byte == ';';
}

// A cancel is what a shell does with these keys: Ctrl-C drops the line, Ctrl-D ends the
// input when nothing is typed, and an input that has ended can never finish the line.
bool cancels(uint8_t c, size_t length) {
    return c == key_interrupt || (c == key_end_of_input && (length == 0 || console_input_ended()));
}

} // namespace

void skip_escape_sequence() {
    if (!kernel::console_pending()) return; // a lone ESC key
    const uint8_t kind = kernel::console_read_byte();
    if (kind == 'O') {
        (void)kernel::console_read_byte(); // the key's letter, as in ESC O P for F1
    } else if (kind == '[') {
        // Parameters, then the final byte, which is dropped as well.
        while (is_parameter(kernel::console_read_byte())) {
        }
    }
}

LineRead read_line(char* buffer, size_t capacity, Echo echo) {
    size_t length = 0;
    for (;;) {
        const uint8_t c = kernel::console_read_byte();
        if (cancels(c, length)) {
            console_print("\n");
            return {Text(buffer, 0), true};
        }
        if (c == key_escape) {
            skip_escape_sequence();
        } else if (c == key_backspace) {
            if (length == 0) continue;
            length--;
            if (echo == Echo::Shown) console_print("\b \b");
        } else if (c == key_enter) {
            console_print("\n");
            return {Text(buffer, length), false};
        } else if (is_printable(c) && length < capacity) {
            buffer[length++] = static_cast<char>(c);
            if (echo == Echo::Shown) console_print(Text(buffer + length - 1, 1));
        }
    }
}

bool read_yes_key() {
    const uint8_t c = kernel::console_read_byte();
    if (c == key_escape) skip_escape_sequence();
    return c == 'y' || c == 'Y';
}
