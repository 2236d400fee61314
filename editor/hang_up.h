// A hang-up loses no text: when the console's input ends (the terminal closed, SIGHUP or
// SIGTERM) every buffer with unsaved changes is written beside its file under the name +
// ".save" (".save.1", ".save.2", ... when that is taken), and the next start on that file
// says the copy is there.
#pragma once

#include "editor/editor_state.h"

// Writes the copies and prints one line per buffer written or not; the screen is the
// normal one again by then.
void save_on_hang_up(const Editor& editor);

// The status message of the start-up when a buffer's file has a ".save" copy beside it.
void notice_saved_copies(Editor& editor);
