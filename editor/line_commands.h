// The ":" commands that name lines: a line number alone goes to that line, and s (with a
// range before it: a number, ".", "$", two of them joined by ",", or "%" for every line)
// replaces text on those lines.
#pragma once

#include "runtime/text.h"

struct Editor;

// Runs the command when it is one of these (true); false leaves it to the command table.
bool run_line_command(Editor& editor, Text command);
