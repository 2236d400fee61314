// Insert-mode keys. What Backspace and Delete remove is thrown away: the register belongs
// to the operators. Every character the keys bring is typed, outside ASCII too (the key
// decoder makes one key of its bytes); Backspace and Delete take a whole character, a base
// with its combining marks or a flag.
#include "editor/insert.h"

#include "editor/editor_state.h"
#include "editor/normal.h"
#include "editor/repeat.h"
#include "editor/room.h"
#include "editor/text_file.h"

namespace {

constexpr uint32_t line_feed = 10;

constexpr uint8_t key_ctrl_u = 21; // deletes back to where the insertion or indentation began
constexpr uint8_t key_ctrl_w = 23; // deletes the word before the cursor

// A line that holds only the indentation copied onto it, with nothing typed after it, is
// emptied when the insertion ends there or Enter leaves it: no line of white space stays.
// What is removed is the blanks the history already records as inserted, so it needs no
// room of its own beyond the line's copy.
uint64_t drop_unused_indent(Editor& editor) {
    if (!editor.auto_indent) return 0;
    editor.auto_indent = false;
    Buffer& buffer = current_buffer(editor);
    const uint64_t row = buffer.cursor_row;
    const uint64_t length = line_length(buffer, row);
    const Vector<uint32_t>& line = line_points(buffer, row);
    for (uint64_t i = 0; i < length; i++) {
        if (line.data[i] != ' ' && line.data[i] != '\t') return 0;
    }
    HeapNeed need;
    need_code_points(need, length);
    need_stretch(need, buffer, 1);
    if (length == 0 || !has_room(need)) return 0;
    Vector<uint32_t> removed = delete_range(buffer, editor.cache, {row, 0}, {row, length});
    vector_free(removed);
    return length;
}

void leave_insert(Editor& editor) {
    Buffer& buffer = current_buffer(editor);
    drop_unused_indent(editor);
    editor.mode = Mode::Normal;
    if (buffer.cursor_col > 0) buffer.cursor_col--;
    clamp_cursor(buffer, editor.mode);
    repeat_end(editor);
}

void type_code_point(Editor& editor, uint32_t c) {
    Buffer& buffer = current_buffer(editor);
    insert_text(buffer, editor.cache, buffer.cursor_row, buffer.cursor_col, &c, 1);
}

// The new line starts with as much of the indentation as lies before the cursor. A line
// left with only an unused indentation is emptied, and the new line takes that indentation.
void new_line(Editor& editor) {
    Buffer& buffer = current_buffer(editor);
    const uint64_t row = buffer.cursor_row;
    Vector<uint32_t> kept;
    if (editor.auto_indent) {
        const Vector<uint32_t>& line = line_points(buffer, row);
        heap_grow(kept, line.length);
        if (line.length != 0) {
            __builtin_memcpy(kept.data, line.data, line.length * sizeof(uint32_t));
        }
        kept.length = line.length;
        if (drop_unused_indent(editor) == 0) kept.length = 0;
    }
    const uint64_t col = buffer.cursor_col;
    const uint64_t blanks = first_non_blank(buffer, row);
    const uint64_t indent = kept.length != 0 ? kept.length : col < blanks ? col : blanks;
    Vector<uint32_t> text;
    heap_grow(text, indent + 1);
    text.data[text.length++] = line_feed;
    const uint32_t* line = kept.length != 0 ? kept.data : line_points(buffer, row).data;
    for (uint64_t i = 0; i < indent; i++) text.data[text.length++] = line[i];
    insert_text(buffer, editor.cache, row, col, text.data, text.length);
    vector_free(text);
    vector_free(kept);
    editor.auto_indent = indent > 0;
}

void backspace(Editor& editor) {
    Buffer& buffer = current_buffer(editor);
    const uint64_t row = buffer.cursor_row;
    const uint64_t col = buffer.cursor_col;
    Vector<uint32_t> removed;
    if (col > 0) {
        const Vector<uint32_t>& line = line_points(buffer, row);
        const uint64_t start = character_start(line.data, line.length, col - 1);
        removed = delete_range(buffer, editor.cache, {row, start}, {row, col});
    } else if (row > 0) {
        removed =
            delete_range(buffer, editor.cache, {row - 1, line_length(buffer, row - 1)}, {row, 0});
    }
    vector_free(removed);
}

void delete_forward(Editor& editor) {
    Buffer& buffer = current_buffer(editor);
    const uint64_t row = buffer.cursor_row;
    const uint64_t col = buffer.cursor_col;
    Vector<uint32_t> removed;
    if (col < line_length(buffer, row)) {
        removed = delete_range(buffer, editor.cache, {row, col},
                               {row, columns_after(buffer, row, col, 1)});
    } else if (row + 1 < buffer.lines.length) {
        removed = delete_range(buffer, editor.cache, {row, col}, {row + 1, 0});
    }
    vector_free(removed);
}

// Where Ctrl-W and Ctrl-U stop going back: where the insertion began, when the cursor is
// after it on its line; once there, the start of the line's text (Ctrl-U) or of the word.
uint64_t insert_start_before(const Editor& editor, const Buffer& buffer) {
    const Position start = editor.insert_start;
    if (start.row == buffer.cursor_row && start.col < buffer.cursor_col) return start.col;
    return 0;
}

uint64_t word_start_before(const Buffer& buffer, uint64_t col) {
    const Vector<uint32_t>& line = line_points(buffer, buffer.cursor_row);
    uint64_t c = col;
    while (c > 0 && char_class(line.data[c - 1]) == CharClass::Blank) c--;
    if (c == 0) return 0;
    const CharClass k = char_class(line.data[c - 1]);
    while (c > 0 && char_class(line.data[c - 1]) == k) c--;
    return c;
}

// Ctrl-W and Ctrl-U: back to the start of the word or of the line's text, never past where
// the insertion began in one go; at a line's start they join it to the line before, as
// Backspace does.
void delete_back(Editor& editor, uint8_t key) {
    Buffer& buffer = current_buffer(editor);
    const uint64_t row = buffer.cursor_row, col = buffer.cursor_col;
    if (col == 0) return backspace(editor);
    uint64_t to;
    if (key == key_ctrl_w) {
        to = word_start_before(buffer, col);
    } else {
        const uint64_t indent = first_non_blank(buffer, row);
        to = indent < col ? indent : 0;
    }
    const uint64_t start = insert_start_before(editor, buffer);
    if (start > to) to = start;
    Vector<uint32_t> removed = delete_range(buffer, editor.cache, {row, to}, {row, col});
    vector_free(removed);
}

bool changes_text(const Editor& editor, uint8_t key) {
    return key == KeyEnter || key == KeyTab || key == KeyBackspace || key == KeyDelete ||
           key == key_ctrl_w || key == key_ctrl_u || typed_character(editor, key) != 0;
}

// Joining two lines keeps whichever holds more and grows it by the other.
void need_join(HeapNeed& need, const Buffer& buffer, uint64_t first) {
    const uint64_t joined = line_length(buffer, first) + line_length(buffer, first + 1);
    need_line_edit(need, buffer, first, joined);
    need_line_edit(need, buffer, first + 1, joined);
    need_stretch(need, buffer, 2);
}

// What the key asks of the heap at most: a typed character grows the cursor line by one;
// Enter moves the smaller part of the line, with the indentation, to a new line; Backspace
// and Delete remove a character (all its code points) from the line or join it with its
// neighbour.
HeapNeed edit_need(const Buffer& buffer, uint8_t key, bool auto_indent) {
    const uint64_t row = buffer.cursor_row;
    const uint64_t col = buffer.cursor_col;
    const uint64_t length = line_length(buffer, row);
    HeapNeed need;
    const Vector<uint32_t>& line = line_points(buffer, row);
    const uint64_t before = col > 0 ? col - character_start(line.data, length, col - 1) : 0;
    const uint64_t after = columns_after(buffer, row, col, 1) - col;
    const uint64_t removed = before > after ? before : after;
    need_code_points(need, removed > 1 ? removed : 1); // what Backspace and Delete remove
    need_stretch(need, buffer, 1);
    if (key == KeyEnter) {
        // An unused indentation is copied aside before the line is emptied.
        const uint64_t indent = auto_indent ? length : first_non_blank(buffer, row);
        if (auto_indent) need_code_points(need, 2 * length);
        need_code_points(need, indent + 1);
        need_line_edit(need, buffer, row, length + indent);
        need_line_blocks(need, 1, length / 2 + indent + 1);
        need_lines_room(need, buffer, 1);
    } else if ((key == KeyBackspace || key == key_ctrl_w || key == key_ctrl_u) && col == 0 &&
               row > 0) {
        need_join(need, buffer, row - 1);
    } else if (key == key_ctrl_w || key == key_ctrl_u) {
        need_code_points(need, col);
        need_line_edit(need, buffer, row, length);
    } else if (key == KeyDelete && col == length && row < last_row(buffer)) {
        need_join(need, buffer, row);
    } else {
        need_line_edit(need, buffer, row, length + 1);
    }
    return need;
}

// The bytes a key adds to the file: a character as it is saved, or a line end with the
// indentation.
uint64_t added_bytes(const Editor& editor, uint8_t key) {
    const Buffer& buffer = current_buffer(editor);
    if (key == KeyBackspace || key == KeyDelete) return 0;
    if (key == KeyTab) return 1;
    if (key != KeyEnter) {
        const uint32_t c = typed_character(editor, key);
        return text_saved_bytes(buffer, &c, 1);
    }
    const uint32_t line_feed_point = line_feed;
    return first_non_blank(buffer, buffer.cursor_row) +
           text_saved_bytes(buffer, &line_feed_point, 1);
}

void edit_key(Editor& editor, uint8_t key) {
    if (changes_text(editor, key) &&
        !has_room(edit_need(current_buffer(editor), key, editor.auto_indent))) {
        return refuse(editor.message, "insert");
    }
    if (changes_text(editor, key) &&
        !has_file_room(editor.message, current_buffer(editor), added_bytes(editor, key))) {
        return;
    }
    if (key != KeyEnter) editor.auto_indent = false; // something was typed after it
    if (key == KeyEnter) return new_line(editor);
    if (key == key_ctrl_w || key == key_ctrl_u) return delete_back(editor, key);
    if (key == KeyTab) return type_code_point(editor, '\t');
    if (key == KeyBackspace) return backspace(editor);
    if (key == KeyDelete) return delete_forward(editor);
    if (const uint32_t c = typed_character(editor, key); c != 0) return type_code_point(editor, c);
    (void)follow_motion(editor, key, Count{1, false}); // any other key does nothing
}

} // namespace

// The column that vertical moves aim for follows the cursor after every key that moves it
// other than a vertical move (the main loop's bookkeeping, wanted_column_after_key).
void insert_key(Editor& editor, uint8_t key) {
    repeat_add(editor, key, 0);
    if (key == KeyEsc) return leave_insert(editor);
    edit_key(editor, key);
    Buffer& buffer = current_buffer(editor);
    clamp_cursor(buffer, editor.mode);
    // Deleting back past where the insertion began moves its start back too.
    if (position_before({buffer.cursor_row, buffer.cursor_col}, editor.insert_start)) {
        editor.insert_start = {buffer.cursor_row, buffer.cursor_col};
    }
}
