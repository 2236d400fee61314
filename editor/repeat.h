// The last change, kept for ".": the keys of the last Normal-mode command that changed the
// text, from its first key to its end (Esc for a command that entered Insert mode, with
// every key typed there), with its count kept apart so that a count given to "." can take
// its place. The keys are replayed as if typed again, so "." does exactly what the command
// did, and the replay is itself recorded as the new last change.
#pragma once

#include <stdint.h>

struct Editor;
struct Repeat;

// The first key of a Normal-mode command and the count it took (0 = none); keys that never
// repeat (undo, redo, "." itself, the command line, Visual mode) stop the recording.
void repeat_begin(Editor& editor, uint32_t key, uint64_t count);
// A further key of the command being recorded, and the count it took, if any.
void repeat_add(Editor& editor, uint32_t key, uint64_t count);
// The command is complete: it becomes the last change when it changed the text.
void repeat_end(Editor& editor);
void repeat_cancel(Editor& editor);
void repeat_free(Repeat& repeat);
