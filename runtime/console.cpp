// The console writer and the decimal printer. Nothing is buffered: each call reaches the
// kernel before it returns.
#include "runtime/console.h"

#include "runtime/kernel.h"

namespace {

bool is_continuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

bool at_line_start = true;

} // namespace

void console_print(Text text) {
    size_t done = 0;
    while (done < text.length) {
        size_t chunk = text.length - done;
        if (chunk > console_write_bytes) {
            chunk = console_write_bytes;
            // Keep a character whole: back up to the start of the one the cut would split.
            // Valid UTF-8 finds a boundary within three bytes; anything else is cut as is.
            size_t shortened = chunk;
            while (shortened > chunk - 3 && is_continuation(text.byte(done + shortened))) {
                shortened--;
            }
            if (!is_continuation(text.byte(done + shortened))) chunk = shortened;
        }
        kernel::console_write(Text(text.data + done, chunk));
        done += chunk;
    }
    if (!text.empty()) at_line_start = text.byte(text.length - 1) == '\n';
}

bool console_at_line_start() {
    return at_line_start;
}

Text format_decimal(uint64_t n, char (&buffer)[decimal_bytes]) {
    size_t start = decimal_bytes;
    do {
        buffer[--start] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return Text(buffer + start, decimal_bytes - start);
}

void print_decimal(uint64_t n) {
    char buffer[decimal_bytes];
    console_print(format_decimal(n, buffer));
}

void report_error(Text program, Text context, ErrorKind kind) {
    console_print(program);
    console_print(": ");
    console_print(context);
    console_print(": ");
    console_print(error_message(kind));
    console_print("\n");
}
