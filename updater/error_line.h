// The updater's error line, "update: " + context + ": " + message + "\n", for its own
// refusal texts as well as for kernel error kinds.
#pragma once

#include "runtime/error.h"
#include "runtime/text.h"

void print_error_line(Text context, Text message);
void print_error_line(Text context, ErrorKind kind);
