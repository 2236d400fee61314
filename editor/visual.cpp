// Visual-mode keys. The selection is handed to the same operator code as a motion in
// Normal mode, as an inclusive charwise range from its earlier end to its later one.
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
    if (apply_operator(editor, op, charwise_target(end, Reach::Inclusive))) return;
    editor.mode = Mode::Visual; // refused: the selection stays as it was
    buffer.cursor_row = cursor.row;
    buffer.cursor_col = cursor.col;
}

} // namespace

void visual_key(Editor& editor, uint8_t key) {
    if (count_digit(editor, key)) return;
    const Count count = take_count(editor); // the operators do not use it
    if (key == 'v' || key == KeyEsc) {
        editor.mode = Mode::Normal;
        return;
    }
    Operator op;
    if (key == 'x') return operate_on_selection(editor, Operator::Delete);
    if (operator_of_key(key, op)) return operate_on_selection(editor, op);
    (void)follow_motion(editor, key, count); // a key that is no motion does nothing
}
