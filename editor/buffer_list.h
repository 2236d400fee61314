// The list of open buffers: which one is current, opening, switching, closing, saving and
// the check before quitting. The buffers stay in their slots; the current one is the slot
// the Editor's index names.
#pragma once

#include <stdint.h>

#include "runtime/text.h"

struct Editor;

// Appends a buffer of the file's text to the list, or nothing and false when it does not
// fit in the heap beside the others with the frame's room to spare.
[[nodiscard]] bool add_buffer(Editor& editor, Text name, Text text);
// What happens every time a buffer becomes current: its language, a fresh highlight
// cache, Normal mode and a clamped cursor.
void become_current(Editor& editor);
void make_current(Editor& editor, uint64_t index);
// Switches to the buffer of that exact path, or loads the file into a new one at the end.
void open_file(Editor& editor, Text name);
// Drops the current buffer, unsaved changes included; closing the last one quits.
void close_current(Editor& editor);
[[nodiscard]] bool write_current(Editor& editor);
[[nodiscard]] bool write_all(Editor& editor);
// Quits unless a buffer has unsaved changes, which the message then names.
void quit_check(Editor& editor);
void list_buffers(Editor& editor);
