// Line input on a console that does no editing of its own: printable ASCII, Backspace and
// Enter, echoed or hidden, with the escape sequences of special keys swallowed. Ctrl-C,
// Ctrl-D on an empty line and the end of the input cancel the question.
#pragma once

#include <stddef.h>

#include "runtime/text.h"

inline constexpr uint8_t key_enter = 10;
inline constexpr uint8_t key_backspace = 127;
inline constexpr uint8_t key_escape = 27;

enum class Echo : uint8_t { Hidden, Shown };

struct LineRead {
    Text line;      // within the caller's buffer; empty when cancelled
    bool cancelled; // Ctrl-C, Ctrl-D on an empty line, or the end of the input
};

void skip_escape_sequence();
// Reads until Enter (or a cancel, which also ends the line on the console with "\n").
LineRead read_line(char* buffer, size_t capacity, Echo echo);
// One key: true only for y or Y; every other key, a cancel among them, is a no.
bool read_yes_key();
