// The Normal-mode command language. A key is first the target of a key that waits for one
// (f t F T r, and a text object after an operator), then a digit of the count, then the
// second half of a pending command (gg, an operator's or a shift's motion, dd cc yy >> <<),
// and otherwise one of the single keys of the table below or a motion. A key that means
// nothing where it comes cancels what was pending and changes nothing.
#include "editor/normal.h"

#include "editor/command_line.h"
#include "editor/editor_state.h"
#include "editor/operators.h"
#include "editor/repeat.h"
#include "editor/search.h"
#include "editor/undo.h"
#include "runtime/count_of.h"

namespace {

constexpr uint8_t go_prefix = 'g'; // waits like an operator, for the second g of gg
constexpr uint8_t key_ctrl_d = 4;  // half a screen down
constexpr uint8_t key_ctrl_u = 21; // half a screen up

uint64_t cursor_line_length(const Buffer& buffer) {
    return line_length(buffer, buffer.cursor_row);
}

uint64_t last_of(const Buffer& buffer, uint64_t row, uint64_t n) {
    const uint64_t last = last_row(buffer);
    return last - row > n - 1 ? row + n - 1 : last;
}

void go_to_first_lines(Editor& editor, Count count) {
    Buffer& buffer = current_buffer(editor);
    const uint64_t last = last_row(buffer);
    const uint64_t row = !count.given ? 0 : count.n - 1 < last ? count.n - 1 : last;
    set_cursor(buffer, editor.mode, row, 0, WantColumn::Keep);
}

// cw on a word changes to the end of the word, as ce does, rather than up to the next one,
// and on the word's last character it changes only that character.
MotionResult change_word_target(const Buffer& buffer, Count count) {
    const Position cursor = {buffer.cursor_row, buffer.cursor_col};
    const uint64_t steps = at_word_end(buffer, cursor) ? count.n - 1 : count.n;
    return charwise_target(e_steps(buffer, cursor, steps), Reach::Inclusive);
}

bool under_cursor_is_blank(const Buffer& buffer) {
    const Vector<uint32_t>& line = line_points(buffer, buffer.cursor_row);
    const uint32_t c = buffer.cursor_col < line.length ? line.data[buffer.cursor_col] : '\n';
    return char_class(c) == CharClass::Blank;
}

// The character a key names as the target of f, t or r: text, typed in any script, not the
// special keys; 0 for a key that names none.
uint32_t target_character(const Editor& editor, uint8_t key) {
    return key == KeyTab ? '\t' : typed_character(editor, key);
}

ShiftWay shift_way(uint8_t key) {
    return key == '>' ? ShiftWay::Right : ShiftWay::Left;
}

// S, Y, >> and << with a count of lines on the last line have no lines to take below it,
// and do nothing; from higher up the count reaches at most to the last line.
bool no_lines_below(const Buffer& buffer, Count count) {
    return count.n > 1 && buffer.cursor_row == last_row(buffer);
}

// What waits for a range: an operator (d c y) or a shift (> <).
struct Waiting {
    Pending kind; // Operator or Shift
    Operator op;
    uint8_t shift;
};

// A refusal shows its own message.
void operate_lines(Editor& editor, Waiting waiting, uint64_t first, uint64_t last) {
    if (waiting.kind == Pending::Shift) {
        (void)shift_lines(editor, shift_way(waiting.shift), first, last, 1);
    } else {
        (void)linewise_operator(editor, waiting.op, first, last);
    }
}

void operate_motion(Editor& editor, Waiting waiting, MotionResult target) {
    const uint64_t row = current_buffer(editor).cursor_row;
    const uint64_t first = target.row < row ? target.row : row;
    const uint64_t last = target.row < row ? row : target.row;
    if (waiting.kind == Pending::Shift || target.linewise) {
        return operate_lines(editor, waiting, first, last);
    }
    (void)apply_operator(editor, waiting.op, target); // a refusal shows its own message
}

void operate_object(Editor& editor, Waiting waiting, ObjectRange range) {
    Buffer& buffer = current_buffer(editor);
    if (waiting.kind == Pending::Shift) {
        const bool ends_at_line_start = range.end.col == 0 && range.end.row > range.start.row;
        return operate_lines(editor, waiting, range.start.row,
                             ends_at_line_start ? range.end.row - 1 : range.end.row);
    }
    const Position cursor = {buffer.cursor_row, buffer.cursor_col};
    buffer.cursor_row = range.start.row;
    buffer.cursor_col = range.start.col;
    if (apply_operator(editor, waiting.op, charwise_target(range.end, Reach::Exclusive))) return;
    buffer.cursor_row = cursor.row; // refused: the cursor stays where it was
    buffer.cursor_col = cursor.col;
}

void await_target(Editor& editor, uint8_t key, Pending after, uint8_t shift, Count count) {
    editor.pending = Pending::Target;
    editor.pending_target = {key, after, shift, count.given ? count.n : 0};
}

// The key after d, c, y, > or <: the same key again takes whole lines, a motion its range,
// and f t F T i a wait for their target.
void operator_key(Editor& editor, Waiting waiting, uint8_t key, Count count) {
    const Buffer& buffer = current_buffer(editor);
    const uint64_t row = buffer.cursor_row;
    const bool same =
        waiting.kind == Pending::Shift ? key == waiting.shift : key == key_of_operator(waiting.op);
    if (same) {
        if (waiting.kind == Pending::Shift && no_lines_below(buffer, count)) return;
        return operate_lines(editor, waiting, row, last_of(buffer, row, count.n));
    }
    if (key == 'f' || key == 't' || key == 'F' || key == 'T' || key == 'i' || key == 'a') {
        return await_target(editor, key, waiting.kind, waiting.shift, count);
    }
    MotionResult target;
    if (key == 'w' && waiting.kind == Pending::Operator && waiting.op == Operator::Change &&
        !under_cursor_is_blank(buffer)) {
        target = change_word_target(buffer, count);
    } else if (key == 'w') {
        const Position from = {row, buffer.cursor_col};
        target =
            charwise_target(word_forward_for_operator(buffer, from, count.n), Reach::Exclusive);
    } else {
        target = key_motion(editor, key, count);
    }
    if (!target.is_motion) return; // no motion: the operator is dropped
    operate_motion(editor, waiting, target);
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

void start_visual(Editor& editor, uint8_t key, Count) {
    editor.mode = Mode::Visual;
    editor.visual_linewise = key == 'V';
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

// X: the characters before the cursor; at the line's start nothing.
void delete_before(Editor& editor, uint8_t, Count count) {
    const Buffer& buffer = current_buffer(editor);
    const uint64_t col = buffer.cursor_col;
    if (col == 0) return;
    (void)apply_operator(editor, Operator::Delete,
                         to_column(buffer, col > count.n ? col - count.n : 0));
}

// s: the characters under the cursor changed, as cl; on an empty line it only inserts.
void substitute_characters(Editor& editor, uint8_t, Count count) {
    const Buffer& buffer = current_buffer(editor);
    const uint64_t col = buffer.cursor_col;
    // A refusal shows its own message.
    (void)apply_operator(editor, Operator::Change,
                         to_column(buffer, columns_after(buffer, buffer.cursor_row, col, count.n)));
}

void change_lines(Editor& editor, uint8_t, Count count) {
    const Buffer& buffer = current_buffer(editor);
    if (no_lines_below(buffer, count)) return;
    const uint64_t row = buffer.cursor_row;
    (void)linewise_operator(editor, Operator::Change, row, last_of(buffer, row, count.n));
}

void yank_lines(Editor& editor, uint8_t, Count count) {
    const Buffer& buffer = current_buffer(editor);
    if (no_lines_below(buffer, count)) return;
    const uint64_t row = buffer.cursor_row;
    (void)linewise_operator(editor, Operator::Yank, row, last_of(buffer, row, count.n));
}

// J joins the count's lines (at least two); on the last line there is nothing to join.
void join_key(Editor& editor, uint8_t, Count count) {
    const Buffer& buffer = current_buffer(editor);
    const uint64_t row = buffer.cursor_row;
    if (row == last_row(buffer)) return;
    (void)join_lines(editor, row, last_of(buffer, row, count.n < 2 ? 2 : count.n));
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
    if (key == '>' || key == '<') {
        editor.pending = Pending::Shift;
        editor.pending_target.shift = key;
    } else {
        editor.pending =
            operator_of_key(key, editor.pending_operator) ? Pending::Operator : Pending::Go;
    }
    editor.count = count.n >= 2 ? count.n : 0;
}

void wait_for_character(Editor& editor, uint8_t key, Count count) {
    await_target(editor, key, Pending::None, 0, count);
}

// Ctrl-D and Ctrl-U scroll the view and the cursor by half the text rows, or by the count
// given to the last of them; the cursor goes to the line's first non-blank.
void scroll_half(Editor& editor, uint8_t key, Count count) {
    if (count.given) editor.scroll_lines = count.n;
    Buffer& buffer = current_buffer(editor);
    const uint64_t rows = editor.rows > 2 ? editor.rows - 1 : 1;
    const uint64_t lines = editor.scroll_lines != 0 ? editor.scroll_lines
                           : rows / 2 != 0          ? rows / 2
                                                    : 1;
    const uint64_t row = buffer.cursor_row;
    const uint64_t last = last_row(buffer);
    uint64_t target;
    if (key == key_ctrl_d) {
        if (row == last) return;
        target = last - row > lines ? row + lines : last;
        buffer.top_row = last - buffer.top_row > lines ? buffer.top_row + lines : last;
    } else {
        if (row == 0) return;
        target = row > lines ? row - lines : 0;
        buffer.top_row = buffer.top_row > lines ? buffer.top_row - lines : 0;
    }
    set_cursor(buffer, editor.mode, target, line_landing(buffer, target), WantColumn::Update);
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
    {'V', start_visual},
    {'x', delete_characters},
    {KeyDelete, delete_characters},
    {'X', delete_before},
    {'s', substitute_characters},
    {'S', change_lines},
    {'Y', yank_lines},
    {'J', join_key},
    {'D', delete_to_end},
    {'C', change_to_end},
    {'c', make_pending},
    {'d', make_pending},
    {'y', make_pending},
    {'>', make_pending},
    {'<', make_pending},
    {go_prefix, make_pending},
    {'f', wait_for_character},
    {'t', wait_for_character},
    {'F', wait_for_character},
    {'T', wait_for_character},
    {'r', wait_for_character},
    {key_ctrl_d, scroll_half},
    {key_ctrl_u, scroll_half},
    {'p', paste_after},
    {'P', paste_before},
    {'u', undo_key},
    {KeyCtrlR, redo_key},
    {'n', next_match},
    {'N', previous_match},
};
static_assert(count_of(normal_bindings) == 39);

void single_key(Editor& editor, uint8_t key, Count count) {
    for (const KeyBinding& binding : normal_bindings) {
        if (binding.key == key) return binding.action(editor, key, count);
    }
    (void)follow_motion(editor, key, count); // a key that is no motion does nothing
}

// The key after one that waits for a character or an object.
void pending_target_key(Editor& editor, uint8_t key) {
    const PendingTarget t = editor.pending_target;
    editor.pending = Pending::None;
    const Count count = {t.count != 0 ? t.count : 1, t.count != 0};
    const uint32_t c = target_character(editor, key);
    if (c == 0 && !(t.key == 'r' && key == KeyEnter)) return; // Esc too
    Buffer& buffer = current_buffer(editor);
    const Waiting waiting = {t.after, editor.pending_operator, t.shift};
    if (t.key == 'r') return replace_characters(editor, key == KeyEnter ? '\n' : c, count.n);
    if (t.key == 'i' || t.key == 'a') {
        const ObjectRange range = text_object(buffer, t.key, c, count);
        if (!range.found) return;
        if (t.after != Pending::None) return operate_object(editor, waiting, range);
        return select_object(editor, range);
    }
    editor.last_find = {t.key, c};
    const MotionResult target = find_motion(buffer, t.key, c, count, false);
    if (!target.is_motion) return;
    if (t.after != Pending::None) return operate_motion(editor, waiting, target);
    set_cursor(buffer, editor.mode, target.row, target.col, WantColumn::Update);
}

// A command that ends in Normal mode is complete: "." may repeat it if it changed the text.
// One that entered Insert mode goes on until Esc; Visual mode is never repeated.
void end_of_key(Editor& editor, Mode before) {
    if (editor.mode == Mode::Insert && before != Mode::Insert) {
        const Buffer& buffer = current_buffer(editor);
        editor.insert_start = {buffer.cursor_row, buffer.cursor_col};
    }
    if (editor.pending != Pending::None || editor.mode == Mode::Insert) return;
    if (editor.mode == Mode::Visual) return repeat_cancel(editor);
    repeat_end(editor);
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

MotionResult key_motion(Editor& editor, uint8_t key, Count count) {
    const Buffer& buffer = current_buffer(editor);
    if (key == '%') return match_pair_motion(buffer, count);
    if (key == ';' || key == ',') {
        const LastFind last = editor.last_find;
        if (last.kind == 0) return MotionResult{};
        const uint8_t kind = key == ';' ? last.kind : reversed_find(last.kind);
        return find_motion(buffer, kind, last.target, count, true);
    }
    return motion(buffer, editor.rows, key, count);
}

bool follow_motion(Editor& editor, uint8_t key, Count count) {
    Buffer& buffer = current_buffer(editor);
    const MotionResult target = key_motion(editor, key, count);
    if (!target.is_motion) return false;
    // G and a count's % land on the first non-blank, which becomes the column to keep.
    const bool keep = target.linewise && key != 'G' && key != '%';
    set_cursor(buffer, editor.mode, target.row, target.col,
               keep ? WantColumn::Keep : WantColumn::Update);
    return true;
}

bool target_pending(const Editor& editor) {
    return editor.pending == Pending::Target;
}

void target_key(Editor& editor, uint8_t key) {
    pending_target_key(editor, key);
}

void wait_for_target(Editor& editor, uint8_t key, Count count) {
    await_target(editor, key, Pending::None, 0, count);
}

void select_object(Editor& editor, ObjectRange range) {
    Buffer& buffer = current_buffer(editor);
    if (position_equal(range.start, range.end)) return;
    Position end = range.end;
    if (end.col > 0) {
        end.col--;
    } else if (end.row > range.start.row) {
        end = {end.row - 1, line_length(buffer, end.row - 1)};
    }
    if (editor.mode != Mode::Visual) return;
    editor.visual_anchor = range.start;
    buffer.cursor_row = end.row;
    buffer.cursor_col = end.col;
}

void normal_key(Editor& editor, uint8_t key) {
    const Mode before = editor.mode;
    if (editor.pending == Pending::Target) {
        repeat_add(editor, key, 0);
        pending_target_key(editor, key);
        return end_of_key(editor, before);
    }
    if (count_digit(editor, key)) return;
    const Pending pending = editor.pending;
    editor.pending = Pending::None;
    const Count count = take_count(editor);
    if (pending == Pending::None) {
        repeat_begin(editor, key, count.given ? count.n : 0);
    } else {
        repeat_add(editor, key, count.given ? count.n : 0);
    }
    if (key == KeyEsc) return end_of_key(editor, before); // which cancels what was pending
    if (pending == Pending::Go && key == go_prefix) {
        go_to_first_lines(editor, count);
    } else if (pending == Pending::Operator || pending == Pending::Shift) {
        const Waiting waiting = {pending, editor.pending_operator, editor.pending_target.shift};
        operator_key(editor, waiting, key, count);
    } else {
        single_key(editor, key, count);
    }
    end_of_key(editor, before);
}
