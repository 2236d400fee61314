// The editor's main loop: the start-up from the command line, one frame and one key per
// pass, and the shut-down that hands the terminal back. What a key means is decided
// elsewhere (the command line, the modes); this file only decides who gets it.
#pragma once

#include <stdint.h>

#include "editor/editor_state.h"
#include "editor/keys.h"
#include "runtime/error.h"
#include "runtime/text.h"

// Opens every file named in the argument text, in order. On the first one that cannot be
// loaded, everything is released and that name and its error are given back.
struct OpenFailure {
    ErrorKind error;
    Text name;
};
[[nodiscard]] OpenFailure editor_open(Editor& editor, Text arguments);
// The whole run: start-up, the loop until quit is requested, shut-down; the exit status.
int32_t editor_run(Text arguments);
// One input event: clears the message, then hands the event to whoever takes it. After a
// paste start marker it reads the pasted text from the console.
void editor_event(Editor& editor, KeyEvent event);
void editor_free(Editor& editor);
