// Visual-mode keys. The selection is handed to the same operator code as a motion in
// Normal mode, as an inclusive charwise range from its earlier end to its later one.
#include "editor/visual.h"

#include "editor/editor.h"
#include "editor/normal.h"
#include "editor/operators.h"

namespace {

struct VisualOperator {
    uint8_t key;
    uint8_t op;
};

constexpr VisualOperator visual_operators[] = {
    {'d', operator_delete},
    {'x', operator_delete},
    {'c', operator_change},
    {'y', operator_yank},
};
static_assert(sizeof visual_operators / sizeof visual_operators[0] == 4);

bool before(Position a, Position b) {
    return a.row < b.row || (a.row == b.row && a.col < b.col);
}

void operate_on_selection(Editor& editor, uint8_t op) {
    Buffer& buffer = editor.buffer;
    const Position cursor = {buffer.cursor_row, buffer.cursor_col};
    const Position anchor = editor.visual_anchor;
    const Position start = before(anchor, cursor) ? anchor : cursor;
    const Position end = before(anchor, cursor) ? cursor : anchor;
    editor.mode = Mode::Normal;
    buffer.cursor_row = start.row;
    buffer.cursor_col = start.col;
    apply_operator(editor, op, MotionResult{true, end.row, end.col, false, true});
}

} // namespace

void visual_key(Editor& editor, uint8_t key) {
    if (count_digit(editor, key)) return;
    const Count count = take_count(editor); // the operators do not use it
    if (key == 'v' || key == KeyEsc) {
        editor.mode = Mode::Normal;
        return;
    }
    for (const VisualOperator& entry : visual_operators) {
        if (entry.key == key) return operate_on_selection(editor, entry.op);
    }
    (void)follow_motion(editor, key, count); // a key that is no motion does nothing
}
