// All text a program shows goes through console_print: no buffering, chunks of at most
// one console write, never splitting a UTF-8 character between two writes.
#pragma once

#include <stdint.h>

#include "runtime/error.h"
#include "runtime/text.h"

void console_print(Text text);
void print_decimal(uint64_t n);
// True unless the last text printed ended inside a line.
bool console_at_line_start();

// The decimal digits of n into a 20-byte buffer (the longest value has 20 digits).
inline constexpr size_t decimal_bytes = 20;
Text format_decimal(uint64_t n, char (&buffer)[decimal_bytes]);

// The reporting convention: "<program>: <context>: <message>\n".
void report_error(Text program, Text context, ErrorKind kind);
