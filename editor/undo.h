// The undo and redo commands, and the bookkeeping around a key that decides what one step
// of a buffer's history is (editor/history.h keeps the steps).
#pragma once

#include <stdint.h>

struct Editor;

// ---------------------------------------------------------------------------------------
// The commands

void undo(Editor& editor, uint64_t n);
void redo(Editor& editor, uint64_t n);

// ---------------------------------------------------------------------------------------
// The bookkeeping around one key handled by a mode

struct KeyStep {
    bool taken;            // a snapshot was taken before the key
    uint64_t buffer_index; // the current buffer before the key
};

KeyStep undo_before_key(Editor& editor);
void undo_after_key(Editor& editor, KeyStep step, uint8_t key);

// ---------------------------------------------------------------------------------------
// Room for commands

// Gives up one old undo or redo step to make room for a command (a RoomReleaser for the
// editor given as context): the other buffers' steps first, oldest first, then the
// current buffer's, whose next step each way stays. False when nothing is left to give up.
bool release_old_history(void* editor);
