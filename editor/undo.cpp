// Each step keeps only what it replaced, so taking a snapshot before every key costs
// nothing until the key changes the text, and a step over a file of a million lines keeps
// a few handles instead of a copy of the whole list. The steps form a chain: each one
// applies to the text the next newer one started from, so the history is never left
// holding a step for a text that changed without it.
#include "editor/undo.h"

#include "editor/editor.h"

namespace {

enum class UndoMessage : uint8_t { Oldest, Newest, TooLarge };

constexpr Text undo_messages[] = {
    "already at the oldest change",     // Oldest
    "already at the newest change",     // Newest
    "this change is too large to undo", // TooLarge
};
static_assert(sizeof undo_messages / sizeof undo_messages[0] == 3);

void show(Editor& editor, UndoMessage message) {
    set_message(editor, {undo_messages[static_cast<size_t>(message)]});
}

constexpr uint64_t history_handle_bytes = 2097152; // the handles the limit aims to keep
constexpr uint64_t handle_bytes = 8;
constexpr uint64_t snapshot_overhead_bytes = 64; // per step, in the step count's formula
constexpr uint64_t min_history_steps = 10;
constexpr uint64_t max_history_steps = 1000;

// The generation of the lines made now; it grows at the first change of every step.
uint32_t current_generation = 0;

// ---------------------------------------------------------------------------------------
// What a step holds

// The block the heap hands out for `count` elements of `bytes` each.
uint64_t block_bytes(uint64_t count, uint64_t bytes, uint64_t alignment) {
    if (count == 0) return 0;
    return uint64_t{heap_min_block_bytes} << heap_class_of(count * bytes, alignment);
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

// Whether the heap can serve a block of `bytes` from its freed blocks, or from the untouched
// arena while the reserve stays.
bool arena_serves(uint64_t bytes, uint64_t alignment, uint64_t& untouched) {
    if (bytes == 0) return true;
    Heap& heap = editor_heap();
    const size_t index = heap_class_of(bytes, alignment);
    if (index >= heap_class_count) return false;
    if (heap.free_heads[index] != nullptr) return true;
    const uint64_t block = uint64_t{heap_min_block_bytes} << index;
    if (untouched < block + history_arena_reserve_bytes) return false;
    untouched -= block;
    return true;
}

// A copy of the line: its record and its code points (line_for_write copies exactly them).
bool arena_serves_copy(const Line& line) {
    const Heap& heap = editor_heap();
    uint64_t untouched = heap.size - heap.used;
    return arena_serves(sizeof(Line), alignof(Line), untouched) &&
           arena_serves(line.code_points.length * sizeof(uint32_t), alignof(uint32_t), untouched);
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

// The step being recorded outgrew the room: it is given up, and with it every older step,
// which would apply to the text from before this change.
void give_up_step(Buffer& buffer) {
    snapshot_free(buffer.step);
    buffer.step_open = false;
    buffer.step_too_large = true;
    free_stack(buffer.undo_stack);
    free_stack(buffer.redo_stack);
}

// At a step's first change: the lines made from now on carry a generation of their own,
// and the redo steps, which the change is about to make stale, are released at once.
void begin_changes(Buffer& buffer) {
    if (current_generation == UINT32_MAX) panic(); // 2^32 changes in one run
    buffer.step.generation = ++current_generation;
    free_stack(buffer.redo_stack);
}

// Keeps the old handles of the stretch: a frozen line is held, a fresh one (made within
// this step) is a null, since an earlier stretch of the step covers it again.
Hunk stretch_of(const Buffer& buffer, uint64_t row, uint64_t old_count, uint64_t new_count) {
    Hunk hunk = {row, new_count, {}};
    if (old_count == 0) return hunk;
    heap_grow(hunk.old_lines, old_count);
    for (uint64_t i = 0; i < old_count; i++) {
        Line* line = buffer.lines.data[row + i];
        hunk.old_lines.data[i] = is_fresh(buffer.step, *line) ? nullptr : line_hold(line);
    }
    hunk.old_lines.length = old_count;
    return hunk;
}

uint64_t stretch_cost(const Buffer& buffer, uint64_t row, uint64_t old_count, uint64_t new_count) {
    uint64_t bytes = stretch_bytes(old_count, new_count);
    for (uint64_t i = 0; i < old_count; i++) {
        const Line& line = *buffer.lines.data[row + i];
        if (!is_fresh(buffer.step, line)) bytes += line_bytes(line);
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
Snapshot apply_step(Buffer& buffer, Snapshot& step, uint64_t& first_row) {
    Snapshot back = {{}, buffer.cursor_row, buffer.cursor_col, buffer.change_id, 0, 0};
    first_row = UINT64_MAX;
    if (step.hunks.length != 0) heap_grow(back.hunks, step.hunks.length);
    for (uint64_t i = step.hunks.length; i-- > 0;) {
        Hunk& hunk = step.hunks.data[i];
        if (hunk.row > buffer.lines.length || hunk.new_count > buffer.lines.length - hunk.row) {
            panic();
        }
        if (hunk.row < first_row) first_row = hunk.row;
        Hunk taken = {hunk.row, hunk.old_lines.length, {}};
        if (hunk.new_count != 0) {
            heap_grow(taken.old_lines, hunk.new_count);
            __builtin_memcpy(taken.old_lines.data, buffer.lines.data + hunk.row,
                             hunk.new_count * sizeof(Line*));
            taken.old_lines.length = hunk.new_count;
        }
        splice(buffer.lines, hunk.row, hunk.new_count, hunk.old_lines.data, hunk.old_lines.length);
        vector_free(hunk.old_lines); // its handles now belong to the text
        back.bytes += hunk_bytes(taken);
        back.hunks.data[back.hunks.length++] = taken;
    }
    vector_free(step.hunks);
    return back;
}

// The lines before the first one the step changed are the same lines as before, so the
// highlighter states up to that line still hold: the screen near a change in the middle of
// a large file is coloured again without rescanning the file from its start.
void restore(Editor& editor, const Snapshot& step, uint64_t first_row) {
    Buffer& buffer = editor.buffer;
    buffer.cursor_row = step.cursor_row;
    buffer.cursor_col = step.cursor_col;
    buffer.change_id = step.change_id;
    highlight_cache_shorten(editor.cache, first_row == UINT64_MAX ? 1 : first_row + 1);
    clamp_cursor(buffer, editor.mode);
    buffer.want_col = display_width(buffer, buffer.cursor_row, buffer.cursor_col);
}

// Moves n steps from one stack to the other, as undo (from the undo stack) or redo does.
void travel(Editor& editor, Vector<Snapshot>& from, Vector<Snapshot>& to, uint64_t n,
            UndoMessage at_end) {
    for (uint64_t i = 0; i < n; i++) {
        if (from.length == 0) return show(editor, at_end);
        Snapshot step = from.data[--from.length];
        uint64_t first_row;
        vector_push(to, apply_step(editor.buffer, step, first_row));
        restore(editor, step, first_row);
    }
}

// ---------------------------------------------------------------------------------------
// The end of a key

void finish_step(Buffer& buffer) {
    Snapshot step = end_snapshot(buffer);
    if (step.change_id != buffer.change_id) return push_undo(buffer, step);
    snapshot_free(step);
}

// A step that is dropped while it holds changes would leave the older steps applying to a
// text that is gone, so they go too.
void drop_step(Buffer& buffer) {
    Snapshot step = end_snapshot(buffer);
    if (step.hunks.length != 0) {
        free_stack(buffer.undo_stack);
        free_stack(buffer.redo_stack);
    }
    snapshot_free(step);
}

void report_given_up(Editor& editor, Buffer& buffer) {
    if (!buffer.step_too_large) return;
    buffer.step_too_large = false;
    show(editor, UndoMessage::TooLarge);
}

} // namespace

uint64_t history_limit(uint64_t lines) {
    const uint64_t q = history_handle_bytes / (handle_bytes * lines + snapshot_overhead_bytes);
    const uint64_t at_least = q > min_history_steps ? q : min_history_steps;
    return at_least < max_history_steps ? at_least : max_history_steps;
}

void take_snapshot(Buffer& buffer) {
    if (buffer.step_open) panic(); // every step is ended by the key that began it, or by Esc
    buffer.step = Snapshot{{}, buffer.cursor_row, buffer.cursor_col, buffer.change_id, 0, 0};
    buffer.step_open = true;
    buffer.step_too_large = false;
}

Snapshot end_snapshot(Buffer& buffer) {
    const Snapshot step = buffer.step;
    buffer.step = Snapshot{};
    buffer.step_open = false;
    return step;
}

void push_undo(Buffer& buffer, Snapshot snapshot) {
    vector_push(buffer.undo_stack, snapshot);
    free_stack(buffer.redo_stack);
    if (buffer.undo_stack.length > history_limit(buffer.lines.length)) {
        drop_oldest(buffer.undo_stack);
    }
}

uint32_t undo_generation() {
    return current_generation;
}

bool line_is_frozen(const Buffer& buffer, const Line& line) {
    return buffer.step_open && !is_fresh(buffer.step, line);
}

// The room is made before anything is held: older steps go first, and a step that alone
// would outgrow the room is given up before its stretch takes any memory.
void note_replaced(Buffer& buffer, uint64_t row, uint64_t old_count, uint64_t new_count) {
    if (!buffer.step_open) return;
    if (row > buffer.lines.length || old_count > buffer.lines.length - row) panic();
    if (buffer.step.generation == 0) begin_changes(buffer);
    const uint64_t cost = stretch_cost(buffer, row, old_count, new_count);
    while (buffer.undo_stack.length != 0 &&
           stack_bytes(buffer.undo_stack) + buffer.step.bytes + cost > history_bytes_limit) {
        drop_oldest(buffer.undo_stack);
    }
    if (buffer.step.bytes + cost > history_bytes_limit) return give_up_step(buffer);
    vector_push(buffer.step.hunks, stretch_of(buffer, row, old_count, new_count));
    buffer.step.bytes += cost;
}

void note_copied(Buffer& buffer, uint64_t row) {
    if (!buffer.step_open) return;
    if (!arena_serves_copy(*buffer.lines[row])) return give_up_step(buffer);
    note_replaced(buffer, row, 1, 1);
}

void undo(Editor& editor, uint64_t n) {
    Buffer& buffer = editor.buffer;
    travel(editor, buffer.undo_stack, buffer.redo_stack, n, UndoMessage::Oldest);
}

void redo(Editor& editor, uint64_t n) {
    Buffer& buffer = editor.buffer;
    travel(editor, buffer.redo_stack, buffer.undo_stack, n, UndoMessage::Newest);
}

KeyStep undo_before_key(Editor& editor) {
    if (editor.mode == Mode::Insert) return {false, editor.current};
    take_snapshot(editor.buffer);
    return {true, editor.current};
}

// In Insert mode no snapshot is taken: the step opened by the key that entered it stays
// open, as the pending insert snapshot, until Esc ends the insertion.
void undo_after_key(Editor& editor, KeyStep step, uint8_t key) {
    if (!step.taken) {
        if (editor.mode == Mode::Normal && editor.buffer.step_open) finish_step(editor.buffer);
        return report_given_up(editor, editor.buffer);
    }
    if (step.buffer_index >= editor.buffers.length) return; // closed, its step with it
    Buffer& buffer = buffer_at(editor, step.buffer_index);
    if (!buffer.step_open) return report_given_up(editor, buffer);
    if (editor.current != step.buffer_index || key == 'u' || key == KeyCtrlR) {
        return drop_step(buffer);
    }
    if (editor.mode == Mode::Insert) return;
    finish_step(buffer);
}
