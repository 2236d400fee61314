// The console writer and the decimal printer. Nothing is buffered: each call reaches the
// kernel before it returns.
#include "runtime/console.h"

#include "runtime/kernel.h"

namespace {

bool is_continuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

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
}

void console_print_visible(Text text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data);
    size_t run_start = 0;
    size_t at = 0;
    while (at < text.length) {
        const Decoded c = decode_utf8(bytes + at, text.length - at);
        const bool control = c.code_point < 0x20 || (c.code_point >= 0x7F && c.code_point <= 0x9F);
        if (c.valid && !control) {
            at += c.length;
            continue;
        }
        console_print(Text(text.data + run_start, at - run_start));
        console_print("?");
        at += c.length;
        run_start = at;
    }
    console_print(Text(text.data + run_start, at - run_start));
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
    console_print_visible(context);
    console_print(": ");
    console_print(error_message(kind));
    console_print("\n");
}
