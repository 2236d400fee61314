// "u" and Ctrl+R move the current buffer through its history; every key handled by a mode
// in Normal or Visual mode opens a step before it and ends it after it, and a key that
// enters Insert mode leaves its step open until Esc ends the insertion.
#include "editor/undo.h"

#include "editor/editor_state.h"
#include "editor/message.h"
#include "editor/room.h"
#include "runtime/count_of.h"

namespace {

enum class UndoMessage : uint8_t { Oldest, Newest, Count };

constexpr Text undo_messages[] = {
    "already at the oldest change", // Oldest
    "already at the newest change", // Newest
};
static_assert(count_of(undo_messages) == static_cast<size_t>(UndoMessage::Count));

void show(Editor& editor, UndoMessage message) {
    set_message(editor.message, {undo_messages[static_cast<size_t>(message)]});
}

// The lines before the first one the step changed are the same lines as before, so the
// highlighter states up to that line still hold: the screen near a change in the middle of
// a large file is coloured again without rescanning the file from its start.
void restore(Editor& editor, const Travelled& travelled) {
    Buffer& buffer = current_buffer(editor);
    buffer.cursor_row = travelled.place.cursor_row;
    buffer.cursor_col = travelled.place.cursor_col;
    buffer.change_id = travelled.place.change_id;
    const uint64_t first = travelled.first_row;
    highlight_cache_shorten(editor.cache, first == UINT64_MAX ? 1 : first + 1);
    clamp_cursor(buffer, editor.mode);
    buffer.want_col = display_width(buffer, buffer.cursor_row, buffer.cursor_col);
}

// Moves n steps, as undo (back) or redo does; a step the heap has no room for is not
// begun, and the steps before it stay done.
void travel(Editor& editor, HistoryDirection direction, uint64_t n, UndoMessage at_end) {
    for (uint64_t i = 0; i < n; i++) {
        Buffer& buffer = current_buffer(editor);
        HeapNeed need;
        need_travel(need, buffer.history, direction, buffer.lines);
        if (!has_room(need)) {
            return refuse(editor.message,
                          direction == HistoryDirection::Back ? Text("undo") : Text("redo"));
        }
        const TextPlace now = {buffer.cursor_row, buffer.cursor_col, buffer.change_id};
        const Travelled travelled = history_travel(buffer.history, direction, buffer.lines, now);
        if (!travelled.moved) return show(editor, at_end);
        restore(editor, travelled);
    }
}

void finish_buffer_step(Buffer& buffer) {
    finish_step(buffer.history, buffer.change_id, buffer.lines.length);
}

} // namespace

void undo(Editor& editor, uint64_t n) {
    travel(editor, HistoryDirection::Back, n, UndoMessage::Oldest);
}

void redo(Editor& editor, uint64_t n) {
    travel(editor, HistoryDirection::Forward, n, UndoMessage::Newest);
}

KeyStep undo_before_key(Editor& editor) {
    if (editor.mode == Mode::Insert) return {false, editor.current};
    Buffer& buffer = current_buffer(editor);
    take_snapshot(buffer.history, {buffer.cursor_row, buffer.cursor_col, buffer.change_id});
    return {true, editor.current};
}

// In Insert mode no snapshot is taken: the step opened by the key that entered it stays
// open, as the pending insert snapshot, until Esc ends the insertion.
void undo_after_key(Editor& editor, KeyStep step, uint8_t key) {
    if (!step.taken) {
        Buffer& buffer = current_buffer(editor);
        if (editor.mode == Mode::Normal && buffer.history.step_open) finish_buffer_step(buffer);
        return;
    }
    if (step.buffer_index >= editor.buffers.length) return; // closed, its step with it
    Buffer& buffer = editor.buffers[step.buffer_index];
    if (!buffer.history.step_open) return;
    if (editor.current != step.buffer_index || key == 'u' || key == KeyCtrlR) {
        return drop_step(buffer.history);
    }
    if (editor.mode == Mode::Insert) return;
    finish_buffer_step(buffer);
}

bool release_old_history(void* context) {
    Editor& editor = *static_cast<Editor*>(context);
    for (uint64_t i = 0; i < editor.buffers.length; i++) {
        if (i != editor.current && release_farthest_step(editor.buffers[i].history, false)) {
            return true;
        }
    }
    return release_farthest_step(current_buffer(editor).history, true);
}
