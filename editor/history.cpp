// Each step keeps only what it replaced, so taking a snapshot before every key costs
// nothing until the key changes the text, and a step over a file of a million lines keeps
// a few handles instead of a copy of the whole list. The steps form a chain: each one
// applies to the text the next newer one started from, so the history is never left
// holding a step for a text that changed without it.
#include "editor/history.h"

namespace {

constexpr uint64_t history_handle_bytes = 2097152; // the handles the limit aims to keep
constexpr uint64_t handle_bytes = 8;
constexpr uint64_t snapshot_overhead_bytes = 64; // per step, in the step count's formula
constexpr uint64_t min_history_steps = 10;
constexpr uint64_t max_history_steps = 1000;

// ---------------------------------------------------------------------------------------
// What a step holds

// The block the heap hands out for `count` elements of `bytes` each.
uint64_t block_bytes(uint64_t count, uint64_t bytes, uint64_t alignment) {
    if (count == 0) return 0;
    return heap_block_bytes(count * bytes, alignment);
}

uint64_t line_bytes(const Line& line) {
    return block_bytes(1, sizeof(Line), alignof(Line)) +
           block_bytes(line.code_points.capacity, sizeof(uint32_t), alignof(uint32_t));
}

// A stretch's handles both ways (undoing it takes the new ones out into a block of their
// own) and its record, twice over for the doubling of the list of stretches.
uint64_t stretch_bytes(uint64_t old_count, uint64_t new_count) {
    return block_bytes(old_count, sizeof(Line*), alignof(Line*)) +
           block_bytes(new_count, sizeof(Line*), alignof(Line*)) + 2 * sizeof(Hunk);
}

uint64_t hunk_bytes(const Hunk& hunk) {
    uint64_t bytes = stretch_bytes(hunk.old_lines.length, hunk.new_count);
    for (const Line* line : hunk.old_lines) {
        if (line != nullptr) bytes += line_bytes(*line);
    }
    return bytes;
}

uint64_t stack_bytes(const Vector<Snapshot>& stack) {
    uint64_t bytes = 0;
    for (const Snapshot& snapshot : stack) bytes += snapshot.bytes;
    return bytes;
}

bool is_fresh(const Snapshot& step, const Line& line) {
    return step.generation != 0 && line.generation == step.generation;
}

// ---------------------------------------------------------------------------------------
// The stacks

void free_stack(Vector<Snapshot>& stack) {
    for (Snapshot& snapshot : stack) snapshot_free(snapshot);
    stack.length = 0;
}

void drop_oldest(Vector<Snapshot>& stack) {
    snapshot_free(stack[0]);
    __builtin_memmove(stack.data, stack.data + 1, (stack.length - 1) * sizeof(Snapshot));
    stack.length--;
}

// At a step's first change: the lines made from now on carry a generation of their own,
// and the redo steps, which the change is about to make stale, are released at once.
void begin_changes(History& history) {
    if (history.generation == UINT32_MAX) panic(); // 2^32 changes to one buffer
    history.step.generation = ++history.generation;
    free_stack(history.redo_stack);
}

// Keeps the old handles of the stretch: a frozen line is held, a fresh one (made within
// this step) is a null, since an earlier stretch of the step covers it again.
Hunk stretch_of(const History& history, const Vector<Line*>& lines, uint64_t row,
                uint64_t old_count, uint64_t new_count) {
    Hunk hunk = {row, new_count, {}};
    if (old_count == 0) return hunk;
    heap_grow(hunk.old_lines, old_count);
    for (uint64_t i = 0; i < old_count; i++) {
        Line* line = lines.data[row + i];
        hunk.old_lines.data[i] = is_fresh(history.step, *line) ? nullptr : line_hold(line);
    }
    hunk.old_lines.length = old_count;
    return hunk;
}

uint64_t stretch_cost(const History& history, const Vector<Line*>& lines, uint64_t row,
                      uint64_t old_count, uint64_t new_count) {
    uint64_t bytes = stretch_bytes(old_count, new_count);
    for (uint64_t i = 0; i < old_count; i++) {
        const Line& line = *lines.data[row + i];
        if (!is_fresh(history.step, line)) bytes += line_bytes(line);
    }
    return bytes;
}

// ---------------------------------------------------------------------------------------
// Applying a step

// Puts `count` handles from `from` at row, where `replaced` handles stood.
void splice(Vector<Line*>& lines, uint64_t row, uint64_t replaced, Line* const* from,
            uint64_t count) {
    if (row > lines.length || replaced > lines.length - row) panic();
    if (count > replaced && lines.capacity - lines.length < count - replaced) {
        heap_grow(lines, count - replaced);
    }
    Line** at = lines.data + row;
    __builtin_memmove(at + count, at + replaced, (lines.length - row - replaced) * sizeof(Line*));
    if (count != 0) __builtin_memcpy(at, from, count * sizeof(Line*));
    lines.length = lines.length - replaced + count;
}

// Puts the step's old stretches back, newest first, and gives back the step that puts the
// text as it is now back again: its stretches are what was taken out. `first_row` becomes
// the first line the step changed.
Snapshot apply_step(Vector<Line*>& lines, Snapshot& step, TextPlace now, uint64_t& first_row) {
    Snapshot back = {{}, now, 0, 0};
    first_row = UINT64_MAX;
    if (step.hunks.length != 0) heap_grow(back.hunks, step.hunks.length);
    for (uint64_t i = step.hunks.length; i-- > 0;) {
        Hunk& hunk = step.hunks.data[i];
        if (hunk.row > lines.length || hunk.new_count > lines.length - hunk.row) panic();
        if (hunk.row < first_row) first_row = hunk.row;
        Hunk taken = {hunk.row, hunk.old_lines.length, {}};
        if (hunk.new_count != 0) {
            heap_grow(taken.old_lines, hunk.new_count);
            __builtin_memcpy(taken.old_lines.data, lines.data + hunk.row,
                             hunk.new_count * sizeof(Line*));
            taken.old_lines.length = hunk.new_count;
        }
        splice(lines, hunk.row, hunk.new_count, hunk.old_lines.data, hunk.old_lines.length);
        vector_free(hunk.old_lines); // its handles now belong to the text
        back.bytes += hunk_bytes(taken);
        back.hunks.data[back.hunks.length++] = taken;
    }
    vector_free(step.hunks);
    return back;
}

} // namespace

uint64_t history_limit(uint64_t lines) {
    const uint64_t q = history_handle_bytes / (handle_bytes * lines + snapshot_overhead_bytes);
    const uint64_t at_least = q > min_history_steps ? q : min_history_steps;
    return at_least < max_history_steps ? at_least : max_history_steps;
}

void snapshot_free(Snapshot& snapshot) {
    for (Hunk& hunk : snapshot.hunks) {
        for (Line* line : hunk.old_lines) {
            if (line != nullptr) line_release(line);
        }
        vector_free(hunk.old_lines);
    }
    vector_free(snapshot.hunks);
    snapshot = Snapshot{};
}

void history_free(History& history) {
    snapshot_free(history.step);
    free_stack(history.undo_stack);
    free_stack(history.redo_stack);
    vector_free(history.undo_stack);
    vector_free(history.redo_stack);
    history = History{};
}

void take_snapshot(History& history, TextPlace now) {
    if (history.step_open) panic(); // every step is ended by the key that began it, or by Esc
    history.step = Snapshot{{}, now, 0, 0};
    history.step_open = true;
}

Snapshot end_snapshot(History& history) {
    const Snapshot step = history.step;
    history.step = Snapshot{};
    history.step_open = false;
    return step;
}

void push_undo(History& history, Snapshot snapshot, uint64_t lines) {
    vector_push(history.undo_stack, snapshot);
    free_stack(history.redo_stack);
    if (history.undo_stack.length > history_limit(lines)) drop_oldest(history.undo_stack);
}

bool release_farthest_step(History& history, bool keep_newest) {
    const uint64_t kept = keep_newest ? 1 : 0;
    Vector<Snapshot>& stack =
        history.redo_stack.length > kept ? history.redo_stack : history.undo_stack;
    if (stack.length <= kept) return false;
    drop_oldest(stack);
    return true;
}

void finish_step(History& history, uint64_t change_id, uint64_t lines) {
    Snapshot step = end_snapshot(history);
    if (step.place.change_id != change_id) return push_undo(history, step, lines);
    snapshot_free(step);
}

void drop_step(History& history) {
    Snapshot step = end_snapshot(history);
    if (step.hunks.length != 0) {
        free_stack(history.undo_stack);
        free_stack(history.redo_stack);
    }
    snapshot_free(step);
}

bool line_is_frozen(const History& history, const Line& line) {
    return history.step_open && !is_fresh(history.step, line);
}

// The room is made before anything is held: older steps go first. The step itself is
// kept whatever it holds, since its change is being made.
void note_replaced(History& history, const Vector<Line*>& lines, uint64_t row, uint64_t old_count,
                   uint64_t new_count) {
    if (!history.step_open) return;
    if (row > lines.length || old_count > lines.length - row) panic();
    if (history.step.generation == 0) begin_changes(history);
    const uint64_t cost = stretch_cost(history, lines, row, old_count, new_count);
    while (history.undo_stack.length != 0 &&
           stack_bytes(history.undo_stack) + history.step.bytes + cost > history_bytes_limit) {
        drop_oldest(history.undo_stack);
    }
    vector_push(history.step.hunks, stretch_of(history, lines, row, old_count, new_count));
    history.step.bytes += cost;
}

void note_copied(History& history, const Vector<Line*>& lines, uint64_t row) {
    note_replaced(history, lines, row, 1, 1);
}

void need_travel(HeapNeed& need, const History& history, HistoryDirection direction,
                 const Vector<Line*>& lines) {
    const bool back = direction == HistoryDirection::Back;
    const Vector<Snapshot>& from = back ? history.undo_stack : history.redo_stack;
    const Vector<Snapshot>& to = back ? history.redo_stack : history.undo_stack;
    if (from.length == 0) return;
    const Snapshot& step = from.data[from.length - 1];
    if (step.hunks.length != 0)
        heap_need_add(need, step.hunks.length * sizeof(Hunk), alignof(Hunk));
    uint64_t added = 0;
    for (const Hunk& hunk : step.hunks) {
        if (hunk.new_count != 0)
            heap_need_add(need, hunk.new_count * sizeof(Line*), alignof(Line*));
        if (hunk.old_lines.length > hunk.new_count) added += hunk.old_lines.length - hunk.new_count;
    }
    need_growth(need, lines, added);
    need_growth(need, to, 1);
}

Travelled history_travel(History& history, HistoryDirection direction, Vector<Line*>& lines,
                         TextPlace now) {
    const bool back = direction == HistoryDirection::Back;
    Vector<Snapshot>& from = back ? history.undo_stack : history.redo_stack;
    Vector<Snapshot>& to = back ? history.redo_stack : history.undo_stack;
    if (from.length == 0) return {false, now, UINT64_MAX};
    Snapshot step = from.data[--from.length];
    uint64_t first_row;
    vector_push(to, apply_step(lines, step, now, first_row));
    return {true, step.place, first_row};
}
