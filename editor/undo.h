// Undo and redo: each buffer's history of steps, and the bookkeeping around a key that
// decides what one step is. A step is recorded while it happens: the edit primitives report
// each stretch of the line list they are about to replace, and the step keeps the old
// handles of those stretches (shared, copy-on-write lines), with the cursor and change id.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "editor/buffer.h"

struct Editor;

// Steps kept for a text of `lines` lines after the change: about 2 MiB of line handles, at
// least 10 and at most 1000 steps.
uint64_t history_limit(uint64_t lines);

// The most arena the kept steps of one buffer may hold: the old lines they keep alive, the
// handles of their stretches and of the stretches undoing them would take out. The largest
// file (1.5 MiB) takes up to 46 MiB of the 64 MiB arena by itself, so the history is bound
// by memory too: older steps go first, and a step that alone outgrows the room is not kept.
inline constexpr uint64_t history_bytes_limit = 6 * 1048576;
// The heap never joins freed blocks of different sizes, so the old lines a history keeps
// can leave blocks behind in every size class its lines passed through. A step is kept
// only while the copy its change makes comes from a freed block or leaves this much of the
// arena untouched; later, the change is made in place and not kept.
inline constexpr uint64_t history_arena_reserve_bytes = 8 * 1048576;

// ---------------------------------------------------------------------------------------
// Recording a step

// Begins recording a step on the buffer: the cursor and change id now, no stretches yet.
void take_snapshot(Buffer& buffer);
// Ends the recording; the step as recorded.
Snapshot end_snapshot(Buffer& buffer);
// Keeps a recorded step as the newest undo step; the redo steps are dropped.
void push_undo(Buffer& buffer, Snapshot snapshot);

// For the edit primitives: the generation new lines carry, whether a line belongs to the
// text the step being recorded can restore (and so must be copied before it is written),
// and the report of a stretch about to be replaced.
uint32_t undo_generation();
bool line_is_frozen(const Buffer& buffer, const Line& line);
void note_replaced(Buffer& buffer, uint64_t row, uint64_t old_count, uint64_t new_count);
// The report of a line about to be copied before it is written (by line_for_write).
void note_copied(Buffer& buffer, uint64_t row);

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
