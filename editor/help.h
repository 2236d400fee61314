// The help box: the editor's keys in a framed table over the middle of the screen, shown
// from F1 or :help until the next key. Its size and place follow the console's size for
// every frame; the renderer appends it at the end of the frame.
#pragma once

#include <stdint.h>

#include "runtime/heap.h"
#include "runtime/text.h"

inline constexpr uint64_t help_key_columns = 18; // characters of the key column
inline constexpr uint64_t help_row_count = 29;

struct HelpRow {
    Text keys; // empty for a heading or a blank row
    Text description;
};

extern const HelpRow help_rows[help_row_count];

// The box for a console of `rows` x `columns`, appended to the frame.
void draw_help(Vector<uint8_t>& frame, uint64_t rows, uint64_t columns);
// One border at (row, column): the corners, the title centred in `inner_width` columns of
// horizontal lines (the odd one on the right), all on the box's background.
void border_line(Vector<uint8_t>& frame, uint64_t column, uint64_t inner_width, uint64_t row,
                 Text left_corner, Text right_corner, Text title);
