// Line input on a console that does no editing of its own: printable ASCII, Backspace and
// Enter, echoed or hidden, with the escape sequences of special keys swallowed.
#pragma once

#include <stddef.h>

#include "runtime/text.h"

inline constexpr uint8_t key_enter = 10;
inline constexpr uint8_t key_backspace = 127;
inline constexpr uint8_t key_escape = 27;

enum class Echo : uint8_t { Hidden, Shown };

void skip_escape_sequence();
Text read_line(char* buffer, size_t capacity, Echo echo);
bool read_yes_key();
