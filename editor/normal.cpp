// The Normal-mode command language. A key is first a digit of the count, then the second
// half of a pending command (gg, an operator's motion, dd cc yy), and otherwise one of the
// single keys of the table below or a motion.
#include "editor/normal.h"

#include "editor/command_line.h"
#include "editor/editor_state.h"
#include "editor/operators.h"
#include "editor/search.h"
#include "editor/undo.h"
#include "runtime/count_of.h"

namespace {

constexpr uint8_t go_prefix = 'g'; // waits like an operator, for the second g of gg

uint64_t cursor_line_length(const Buffer& buffer) {
    return line_length(buffer, buffer.cursor_row);
}

void go_to_first_lines(Editor& editor, Count count) {
    Buffer& buffer = current_buffer(editor);
    const uint64_t last = last_row(buffer);
    const uint64_t row = !count.given ? 0 : count.n - 1 < last ? count.n - 1 : last;
    set_cursor(buffer, editor.mode, row, 0, WantColumn::Keep);
}

// cw on a word changes to the end of the word, as ce does, rather than up to the next one.
MotionResult change_word_target(const Buffer& buffer, Count count) {
    const Position cursor = {buffer.cursor_row, buffer.cursor_col};
    return charwise_target(e_steps(buffer, cursor, count.n), Reach::Inclusive);
}

bool under_cursor_is_blank(const Buffer& buffer) {
    const Vector<uint32_t>& line = line_points(buffer, buffer.cursor_row);
    const uint32_t c = buffer.cursor_col < line.length ? line.data[buffer.cursor_col] : '\n';
    return char_class(c) == CharClass::Blank;
}

// The key after d, c or y: the same key again takes whole lines, a motion takes its range.
void operator_key(Editor& editor, Operator op, uint8_t key, Count count) {
    const Buffer& buffer = current_buffer(editor);
    const uint64_t row = buffer.cursor_row;
    const uint64_t last = last_row(buffer);
    if (key == key_of_operator(op)) {
        return linewise_operator(editor, op, row,
                                 last - row > count.n - 1 ? row + count.n - 1 : last);
    }
    MotionResult target = motion(buffer, editor.rows, key, count);
    if (!target.is_motion) return;
    if (op == Operator::Change && key == 'w' && !under_cursor_is_blank(buffer)) {
        target = change_word_target(buffer, count);
    }
    if (target.linewise) {
        const uint64_t first = target.row < row ? target.row : row;
        return linewise_operator(editor, op, first, target.row < row ? row : target.row);
    }
    (void)apply_operator(editor, op, target); // a refusal shows its own message
}

// ---------------------------------------------------------------------------------------
// Single keys

void open_prompt(Editor& editor, uint8_t key, Count) {
    open_command_line(editor, key);
}

void insert_at(Editor& editor, uint64_t col) {
    editor.mode = Mode::Insert;
    current_buffer(editor).cursor_col = col;
}

void insert_here(Editor& editor, uint8_t, Count) {
    insert_at(editor, current_buffer(editor).cursor_col);
}

void append_here(Editor& editor, uint8_t, Count) {
    const Buffer& buffer = current_buffer(editor);
    const uint64_t col = buffer.cursor_col;
    const uint64_t length = cursor_line_length(buffer);
    insert_at(editor, col < length ? columns_after(buffer, buffer.cursor_row, col, 1) : length);
}

void insert_at_first_non_blank(Editor& editor, uint8_t, Count) {
    const Buffer& buffer = current_buffer(editor);
    insert_at(editor, first_non_blank(buffer, buffer.cursor_row));
}

void append_at_end(Editor& editor, uint8_t, Count) {
    insert_at(editor, cursor_line_length(current_buffer(editor)));
}

void open_below(Editor& editor, uint8_t, Count) {
    open_line(editor, OpenPlace::Below);
}

void open_above(Editor& editor, uint8_t, Count) {
    open_line(editor, OpenPlace::Above);
}

void start_visual(Editor& editor, uint8_t, Count) {
    editor.mode = Mode::Visual;
    const Buffer& buffer = current_buffer(editor);
    editor.visual_anchor = {buffer.cursor_row, buffer.cursor_col};
}

MotionResult to_column(const Buffer& buffer, uint64_t col) {
    return charwise_target(buffer.cursor_row, col, Reach::Exclusive);
}

void delete_characters(Editor& editor, uint8_t, Count count) {
    const Buffer& buffer = current_buffer(editor);
    const uint64_t length = cursor_line_length(buffer);
    if (length == 0) return; // nothing to delete, and the register keeps what it has
    const uint64_t col = buffer.cursor_col;
    // A refusal shows its own message.
    (void)apply_operator(editor, Operator::Delete,
                         to_column(buffer, columns_after(buffer, buffer.cursor_row, col, count.n)));
}

void to_end(Editor& editor, Operator op) {
    const Buffer& buffer = current_buffer(editor);
    // A refusal shows its own message.
    (void)apply_operator(editor, op, to_column(buffer, cursor_line_length(buffer)));
}

void delete_to_end(Editor& editor, uint8_t, Count) {
    to_end(editor, Operator::Delete);
}

void change_to_end(Editor& editor, uint8_t, Count) {
    to_end(editor, Operator::Change);
}

// The count stays pending when it is 2 or more, so digits after the operator continue it.
void make_pending(Editor& editor, uint8_t key, Count count) {
    editor.pending =
        operator_of_key(key, editor.pending_operator) ? Pending::Operator : Pending::Go;
    editor.count = count.n >= 2 ? count.n : 0;
}

void paste_after(Editor& editor, uint8_t, Count count) {
    paste(editor, PastePlace::After, count.n);
}

void paste_before(Editor& editor, uint8_t, Count count) {
    paste(editor, PastePlace::Before, count.n);
}

void undo_key(Editor& editor, uint8_t, Count count) {
    undo(editor, count.n);
}

void redo_key(Editor& editor, uint8_t, Count count) {
    redo(editor, count.n);
}

void next_match(Editor& editor, uint8_t, Count count) {
    search(editor, SearchDirection::Same, count.n);
}

void previous_match(Editor& editor, uint8_t, Count count) {
    search(editor, SearchDirection::Opposite, count.n);
}

struct KeyBinding {
    uint8_t key;
    void (*action)(Editor& editor, uint8_t key, Count count);
};

constexpr KeyBinding normal_bindings[] = {
    {':', open_prompt},   {'/', open_prompt},       {'?', open_prompt},
    {'i', insert_here},   {'a', append_here},       {'I', insert_at_first_non_blank},
    {'A', append_at_end}, {'o', open_below},        {'O', open_above},
    {'v', start_visual},  {'x', delete_characters}, {KeyDelete, delete_characters},
    {'D', delete_to_end}, {'C', change_to_end},     {'c', make_pending},
    {'d', make_pending},  {'y', make_pending},      {go_prefix, make_pending},
    {'p', paste_after},   {'P', paste_before},      {'u', undo_key},
    {KeyCtrlR, redo_key}, {'n', next_match},        {'N', previous_match},
};
static_assert(count_of(normal_bindings) == 24);

void single_key(Editor& editor, uint8_t key, Count count) {
    for (const KeyBinding& binding : normal_bindings) {
        if (binding.key == key) return binding.action(editor, key, count);
    }
    (void)follow_motion(editor, key, count); // a key that is no motion does nothing
}

} // namespace

bool count_digit(Editor& editor, uint8_t key) {
    const bool digit = (key >= '1' && key <= '9') || (key == '0' && editor.count != 0);
    if (!digit) return false;
    const uint64_t count = editor.count * 10 + (key - '0'); // at most 10 × MAX_COUNT + 9
    editor.count = count < MAX_COUNT ? count : MAX_COUNT;
    return true;
}

Count take_count(Editor& editor) {
    const uint64_t typed = editor.count;
    editor.count = 0;
    return {typed == 0 ? 1 : typed, typed != 0};
}

bool follow_motion(Editor& editor, uint8_t key, Count count) {
    Buffer& buffer = current_buffer(editor);
    const MotionResult target = motion(buffer, editor.rows, key, count);
    if (!target.is_motion) return false;
    set_cursor(buffer, editor.mode, target.row, target.col,
               target.linewise ? WantColumn::Keep : WantColumn::Update);
    return true;
}

void normal_key(Editor& editor, uint8_t key) {
    if (count_digit(editor, key)) return;
    const Pending pending = editor.pending;
    editor.pending = Pending::None;
    const Count count = take_count(editor);
    if (key == KeyEsc) return; // which cancels a count and a pending command
    if (pending == Pending::Go) {
        if (key == go_prefix) return go_to_first_lines(editor, count);
    } else if (pending == Pending::Operator) {
        return operator_key(editor, editor.pending_operator, key, count);
    }
    single_key(editor, key, count);
}
