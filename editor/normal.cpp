// The Normal-mode command language. A key is first a digit of the count, then the second
// half of a pending command (gg, an operator's motion, dd cc yy), and otherwise one of the
// single keys of the table below or a motion.
#include "editor/normal.h"

#include "editor/command_line.h"
#include "editor/editor.h"
#include "editor/operators.h"
#include "editor/search.h"
#include "editor/undo.h"

namespace {

constexpr uint8_t go_prefix = 'g'; // waits like an operator, for the second g of gg

uint64_t last_row(const Buffer& buffer) {
    return buffer.lines.length - 1;
}

uint64_t line_length(const Buffer& buffer) {
    return buffer.lines[buffer.cursor_row]->code_points.length;
}

void go_to_first_lines(Editor& editor, Count count) {
    Buffer& buffer = editor.buffer;
    const uint64_t last = last_row(buffer);
    const uint64_t row = !count.given ? 0 : count.n - 1 < last ? count.n - 1 : last;
    set_cursor(buffer, editor.mode, row, 0, WantColumn::Keep);
}

// cw on a word changes to the end of the word, as ce does, rather than up to the next one.
MotionResult change_word_target(const Buffer& buffer, Count count) {
    const Position cursor = {buffer.cursor_row, buffer.cursor_col};
    const Position end = e_steps(buffer, cursor, count.n);
    return {true, end.row, end.col, false, true};
}

bool under_cursor_is_blank(const Buffer& buffer) {
    const Vector<uint32_t>& line = buffer.lines[buffer.cursor_row]->code_points;
    const uint32_t c = buffer.cursor_col < line.length ? line.data[buffer.cursor_col] : '\n';
    return char_class(c) == CharClass::Blank;
}

// The key after d, c or y: the same key again takes whole lines, a motion takes its range.
void operator_key(Editor& editor, uint8_t op, uint8_t key, Count count) {
    const Buffer& buffer = editor.buffer;
    const uint64_t row = buffer.cursor_row;
    const uint64_t last = last_row(buffer);
    if (key == op) {
        return linewise_operator(editor, op, row,
                                 last - row > count.n - 1 ? row + count.n - 1 : last);
    }
    MotionResult target = motion(buffer, editor.rows, key, count);
    if (!target.is_motion) return;
    if (op == operator_change && key == 'w' && !under_cursor_is_blank(buffer)) {
        target = change_word_target(buffer, count);
    }
    if (target.linewise) {
        const uint64_t first = target.row < row ? target.row : row;
        return linewise_operator(editor, op, first, target.row < row ? row : target.row);
    }
    apply_operator(editor, op, target);
}

// ---------------------------------------------------------------------------------------
// Single keys

void open_prompt(Editor& editor, uint8_t key, Count) {
    open_command_line(editor, key);
}

void insert_at(Editor& editor, uint64_t col) {
    editor.mode = Mode::Insert;
    editor.buffer.cursor_col = col;
}

void insert_here(Editor& editor, uint8_t, Count) {
    insert_at(editor, editor.buffer.cursor_col);
}

void append_here(Editor& editor, uint8_t, Count) {
    const uint64_t col = editor.buffer.cursor_col;
    const uint64_t length = line_length(editor.buffer);
    insert_at(editor, col < length ? col + 1 : length);
}

void insert_at_first_non_blank(Editor& editor, uint8_t, Count) {
    insert_at(editor, first_non_blank(editor.buffer, editor.buffer.cursor_row));
}

void append_at_end(Editor& editor, uint8_t, Count) {
    insert_at(editor, line_length(editor.buffer));
}

void open_below(Editor& editor, uint8_t, Count) {
    open_line(editor, OpenPlace::Below);
}

void open_above(Editor& editor, uint8_t, Count) {
    open_line(editor, OpenPlace::Above);
}

void start_visual(Editor& editor, uint8_t, Count) {
    editor.mode = Mode::Visual;
    editor.visual_anchor = {editor.buffer.cursor_row, editor.buffer.cursor_col};
}

MotionResult to_column(const Buffer& buffer, uint64_t col) {
    return {true, buffer.cursor_row, col, false, false};
}

void delete_characters(Editor& editor, uint8_t, Count count) {
    const Buffer& buffer = editor.buffer;
    const uint64_t length = line_length(buffer);
    if (length == 0) return; // nothing to delete, and the register keeps what it has
    const uint64_t col = buffer.cursor_col;
    apply_operator(editor, operator_delete,
                   to_column(buffer, length - col > count.n ? col + count.n : length));
}

void delete_to_end(Editor& editor, uint8_t, Count) {
    apply_operator(editor, operator_delete, to_column(editor.buffer, line_length(editor.buffer)));
}

void change_to_end(Editor& editor, uint8_t, Count) {
    apply_operator(editor, operator_change, to_column(editor.buffer, line_length(editor.buffer)));
}

// The count stays pending when it is 2 or more, so digits after the operator continue it.
void make_pending(Editor& editor, uint8_t key, Count count) {
    editor.operator_pending = true;
    editor.pending_operator = key;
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
    {':', open_prompt},
    {'/', open_prompt},
    {'?', open_prompt},
    {'i', insert_here},
    {'a', append_here},
    {'I', insert_at_first_non_blank},
    {'A', append_at_end},
    {'o', open_below},
    {'O', open_above},
    {'v', start_visual},
    {'x', delete_characters},
    {KeyDelete, delete_characters},
    {'D', delete_to_end},
    {'C', change_to_end},
    {operator_change, make_pending},
    {operator_delete, make_pending},
    {operator_yank, make_pending},
    {go_prefix, make_pending},
    {'p', paste_after},
    {'P', paste_before},
    {'u', undo_key},
    {KeyCtrlR, redo_key},
    {'n', next_match},
    {'N', previous_match},
};
static_assert(sizeof normal_bindings / sizeof normal_bindings[0] == 24);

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
    const MotionResult target = motion(editor.buffer, editor.rows, key, count);
    if (!target.is_motion) return false;
    set_cursor(editor.buffer, editor.mode, target.row, target.col,
               target.linewise ? WantColumn::Keep : WantColumn::Update);
    return true;
}

void normal_key(Editor& editor, uint8_t key) {
    if (count_digit(editor, key)) return;
    const bool pending = editor.operator_pending;
    const uint8_t op = editor.pending_operator;
    editor.operator_pending = false;
    const Count count = take_count(editor);
    if (key == KeyEsc) return; // which cancels a count and a pending command
    if (pending && op == go_prefix) {
        if (key == go_prefix) return go_to_first_lines(editor, count);
    } else if (pending) {
        return operator_key(editor, op, key, count);
    }
    single_key(editor, key, count);
}
