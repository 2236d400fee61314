// Each buffer's undo history: the steps that take its text back and forth. A step is
// recorded while it happens: the edit primitives report each stretch of the line list they
// are about to replace, and the step keeps the old handles of those stretches (shared,
// copy-on-write lines), with the cursor and the change id. The history knows lines and
// nothing above them; the buffer owns one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "editor/line.h"
#include "runtime/heap.h"

// One stretch of the line list that a change replaced: before it, `old_lines` stood from
// `row` on where `new_count` lines stand after it. A line made within the same step is
// kept as a null handle: an earlier stretch of that step always covers it again.
struct Hunk {
    uint64_t row;
    uint64_t new_count;
    Vector<Line*> old_lines;
};

// Where the text stood besides its lines: what a step puts back with them.
struct TextPlace {
    uint64_t cursor_row;
    uint64_t cursor_col;
    uint64_t change_id;
};

// The text as it was before a change, kept as the stretches the change replaced, in the
// order it replaced them; the handles are shared with other snapshots and the text.
struct Snapshot {
    Vector<Hunk> hunks;
    TextPlace place;
    uint64_t bytes;      // the most arena the step can keep in use
    uint32_t generation; // carried by the lines made after the step's first change; 0: none
};

struct History {
    Vector<Snapshot> undo_stack; // newest last
    Vector<Snapshot> redo_stack; // newest last
    // The step being recorded, while `step_open`.
    Snapshot step{};
    bool step_open = false;
    // The generation the lines made now carry; it grows at the first change of every step.
    uint32_t generation = 0;
};

// Steps kept for a text of `lines` lines after the change: about 2 MiB of line handles, at
// least 10 and at most 1000 steps.
uint64_t history_limit(uint64_t lines);

// The most arena the kept steps of one buffer may hold: the old lines they keep alive, the
// handles of their stretches and of the stretches undoing them would take out. The largest
// file (1.5 MiB) takes up to 46 MiB of the 64 MiB arena by itself, so the history is bound
// by memory too: older steps go first. The step being recorded is always kept, even when
// it alone holds more: a change is never made without the step that undoes it (a command
// that has no room for the copies its change makes is refused before it begins).
inline constexpr uint64_t history_bytes_limit = 6 * 1048576;

void snapshot_free(Snapshot& snapshot);
void history_free(History& history); // both stacks and the open step

// ---------------------------------------------------------------------------------------
// Recording a step

// Begins recording a step: the place now, no stretches yet.
void take_snapshot(History& history, TextPlace now);
// Ends the recording; the step as recorded.
Snapshot end_snapshot(History& history);
// Keeps a recorded step as the newest undo step for a text of `lines` lines; the redo
// steps are dropped.
void push_undo(History& history, Snapshot snapshot, uint64_t lines);
// Ends the step opened before a key: kept when the change id moved, dropped otherwise.
void finish_step(History& history, uint64_t change_id, uint64_t lines);
// Gives up the step farthest from the text (the last redo step, else the oldest undo step)
// to make room for a command, keeping the next step each way when `keep_newest`; false
// when there is none to give up.
bool release_farthest_step(History& history, bool keep_newest);
// Ends the step opened before a key without keeping it. A step that holds changes would
// leave the older steps applying to a text that is gone, so they go too.
void drop_step(History& history);

// For the edit primitives: whether a line belongs to the text the step being recorded can
// restore (and so must be copied before it is written), and the report of a stretch of
// `lines` about to be replaced.
bool line_is_frozen(const History& history, const Line& line);
void note_replaced(History& history, const Vector<Line*>& lines, uint64_t row, uint64_t old_count,
                   uint64_t new_count);
// The report of a line about to be copied before it is written.
void note_copied(History& history, const Vector<Line*>& lines, uint64_t row);

// ---------------------------------------------------------------------------------------
// Moving through the history

enum class HistoryDirection : uint8_t { Back, Forward };

struct Travelled {
    bool moved;         // false: no step was left that way
    TextPlace place;    // where the text now stands
    uint64_t first_row; // the first line the step changed; UINT64_MAX when none
};

// What the next step that way asks of the heap: the step that reverses it and the room in
// the list of handles for the lines it puts back.
void need_travel(HeapNeed& need, const History& history, HistoryDirection direction,
                 const Vector<Line*>& lines);
// Applies the newest step of one stack to `lines` and keeps the step that reverses it on
// the other stack; `now` is where the text stands before.
Travelled history_travel(History& history, HistoryDirection direction, Vector<Line*>& lines,
                         TextPlace now);
