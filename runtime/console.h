// All text a program shows goes through console_print: no buffering, chunks of at most
// one console write, never splitting a UTF-8 character between two writes.
#pragma once

#include <stdint.h>

#include "runtime/error.h"
#include "runtime/text.h"

void console_print(Text text);

// Text from outside (a file, a manifest, a server, a disk list, an argument) printed with
// every control character shown as "?": C0, DEL and C1 (as the UTF-8 pair 0xC2 0x80-0x9F),
// and any byte that is not part of valid UTF-8, since a terminal outside UTF-8 takes 0x9B
// alone for a control sequence introducer. A text of our own goes to console_print.
void console_print_visible(Text text);
void print_decimal(uint64_t n);

// The decimal digits of n into a 20-byte buffer (the longest value has 20 digits).
inline constexpr size_t decimal_bytes = 20;
Text format_decimal(uint64_t n, char (&buffer)[decimal_bytes]);

// The reporting convention: "<program>: <context>: <message>\n". The context is shown
// with console_print_visible: it is a path or a name that came from outside.
void report_error(Text program, Text context, ErrorKind kind);
