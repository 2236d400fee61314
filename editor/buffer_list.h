// The list of open buffers: which one is current, opening, switching, closing, saving and
// the check before quitting. The buffers stay in their slots; the current one is the slot
// the Editor's index names.
#pragma once

#include <stdint.h>

#include "editor/text_file.h"
#include "runtime/text.h"

struct Editor;

// Appends a buffer of the file read to the list, or nothing and false when it does not fit
// in the heap beside the others with the frame's room to spare.
[[nodiscard]] bool add_buffer(Editor& editor, Text name, const LoadedFile& file);
// The buffer whose file the name names, however it is written ("f", "./f", "d/../f"); the
// number of buffers when none does.
uint64_t buffer_of_name(const Editor& editor, Text name);
// What happens every time a buffer becomes current: its language, a fresh highlight
// cache, Normal mode and a clamped cursor.
void become_current(Editor& editor);
void make_current(Editor& editor, uint64_t index);
// Switches to the buffer of that file, or loads the file into a new one at the end.
void open_file(Editor& editor, Text name);
// Drops the current buffer, unsaved changes included; closing the last one quits.
void close_current(Editor& editor);
// Whether a save may replace a file that another program changed since it was read, or
// that the name given to :w already names.
enum class Overwrite : uint8_t { Refuse, Force };
// Saves the current buffer to its own file.
[[nodiscard]] bool write_current(Editor& editor, Overwrite overwrite = Overwrite::Refuse);
// Writes the current buffer to another file, which is not the buffer's own; the buffer
// keeps its file, its name and its unsaved changes. A name that is the buffer's own file
// saves it as write_current does.
[[nodiscard]] bool write_current_to(Editor& editor, Text name, Overwrite overwrite);
[[nodiscard]] bool write_all(Editor& editor);
// Quits unless a buffer has unsaved changes, which the message then names.
void quit_check(Editor& editor);
void list_buffers(Editor& editor);
