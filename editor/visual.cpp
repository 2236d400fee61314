// Visual-mode keys. A charwise selection (v) is handed to the same operator code as a
// motion in Normal mode, as an inclusive charwise range from its earlier end to its later
// one; a linewise selection (V) takes the whole lines between the anchor and the cursor.
#include "editor/visual.h"

#include "editor/editor_state.h"
#include "editor/normal.h"
#include "editor/operators.h"

namespace {

void operate_on_selection(Editor& editor, Operator op) {
    Buffer& buffer = current_buffer(editor);
    const Position cursor = {buffer.cursor_row, buffer.cursor_col};
    const Position anchor = editor.visual_anchor;
    const Position start = position_before(anchor, cursor) ? anchor : cursor;
    const Position end = position_before(anchor, cursor) ? cursor : anchor;
    editor.mode = Mode::Normal;
    buffer.cursor_row = start.row;
    buffer.cursor_col = start.col;
    if (apply_operator(editor, op, charwise_target(end, Reach::Inclusive), Selection::Visual)) {
        return;
    }
    editor.mode = Mode::Visual; // refused: the selection stays as it was
    buffer.cursor_row = cursor.row;
    buffer.cursor_col = cursor.col;
}

struct Rows {
    uint64_t first;
    uint64_t last;
};

Rows selected_rows(const Editor& editor) {
    const uint64_t a = editor.visual_anchor.row, c = current_buffer(editor).cursor_row;
    return a < c ? Rows{a, c} : Rows{c, a};
}

// Leaves Visual mode for the command on the selected lines; a refused one leaves the
// selection as it was. A yank of whole lines leaves the cursor at the start of the first.
template <typename Command>
void on_lines(Editor& editor, Command command) {
    const Rows rows = selected_rows(editor);
    editor.mode = Mode::Normal;
    if (!command(rows)) editor.mode = Mode::Visual;
}

void operate_on_lines(Editor& editor, Operator op) {
    on_lines(editor, [&](Rows rows) {
        if (!linewise_operator(editor, op, rows.first, rows.last)) return false;
        if (op == Operator::Yank) current_buffer(editor).cursor_col = 0;
        return true;
    });
}

// Keys that act on the selection: the operators, and the commands that always take whole
// lines (X D Y C S R, > <, J).
bool selection_key(Editor& editor, uint8_t key, Count count) {
    Operator op;
    const bool lines = editor.visual_linewise;
    if (key == 'x' || key == KeyDelete) key = 'd';
    if (key == 's') key = 'c';
    if (operator_of_key(key, op)) {
        if (lines) {
            operate_on_lines(editor, op);
        } else {
            operate_on_selection(editor, op);
        }
        return true;
    }
    if (key == 'X' || key == 'D') op = Operator::Delete;
    if (key == 'Y') op = Operator::Yank;
    if (key == 'C' || key == 'S' || key == 'R') op = Operator::Change;
    if (key == 'X' || key == 'D' || key == 'Y' || key == 'C' || key == 'S' || key == 'R') {
        operate_on_lines(editor, op);
        return true;
    }
    if (key == '>' || key == '<') {
        const ShiftWay way = key == '>' ? ShiftWay::Right : ShiftWay::Left;
        on_lines(editor, [&](Rows rows) {
            return shift_lines(editor, way, rows.first, rows.last, count.n);
        });
        return true;
    }
    if (key == 'J') {
        on_lines(editor, [&](Rows rows) {
            const uint64_t last = rows.last > rows.first ? rows.last : rows.first + 1;
            Buffer& buffer = current_buffer(editor);
            if (last <= last_row(buffer)) return join_lines(editor, rows.first, last);
            buffer.cursor_col = 0; // nothing to join: only the selection ends
            return true;
        });
        return true;
    }
    return false;
}

} // namespace

void visual_key(Editor& editor, uint8_t key) {
    if (target_pending(editor)) return target_key(editor, key);
    if (count_digit(editor, key)) return;
    const Count count = take_count(editor);
    // v and V switch between the two kinds, and leave Visual mode when it is theirs.
    if (key == KeyEsc || (key == 'v' && !editor.visual_linewise) ||
        (key == 'V' && editor.visual_linewise)) {
        editor.mode = Mode::Normal;
        return;
    }
    if (key == 'v' || key == 'V') {
        editor.visual_linewise = key == 'V';
        return;
    }
    if (selection_key(editor, key, count)) return;
    if (key == 'f' || key == 't' || key == 'F' || key == 'T' || key == 'i' || key == 'a') {
        return wait_for_target(editor, key, count);
    }
    (void)follow_motion(editor, key, count); // a key that is no motion does nothing
}
