// The message of the status row: set from pieces of text, or grown by them. It is shown
// until the next key, which clears it.
#pragma once

#include <stddef.h>

#include "runtime/heap.h"
#include "runtime/text.h"

// The message becomes the pieces one after another, or grows by them.
void set_message(Vector<uint8_t>& message, const Text* pieces, size_t count);
void append_message(Vector<uint8_t>& message, const Text* pieces, size_t count);
template <size_t N>
void set_message(Vector<uint8_t>& message, const Text (&pieces)[N]) {
    set_message(message, pieces, N);
}
template <size_t N>
void append_message(Vector<uint8_t>& message, const Text (&pieces)[N]) {
    append_message(message, pieces, N);
}
