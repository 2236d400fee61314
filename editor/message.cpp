// Messages are short texts built from a few pieces; the block grows only when a piece does
// not fit, and is reused from key to key.
#include "editor/message.h"

void set_message(Vector<uint8_t>& message, const Text* pieces, size_t count) {
    message.length = 0;
    append_message(message, pieces, count);
}

void append_message(Vector<uint8_t>& message, const Text* pieces, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const Text piece = pieces[i];
        if (message.capacity - message.length < piece.length) heap_grow(message, piece.length);
        for (size_t k = 0; k < piece.length; k++) message.data[message.length + k] = piece.byte(k);
        message.length += piece.length;
    }
}
