// Insert-mode keys. What Backspace and Delete remove is thrown away: the register belongs
// to the operators. Every character the keys bring is typed, outside ASCII too (the key
// decoder makes one key of its bytes); Backspace and Delete take a whole character, a base
// with its combining marks or a flag.
#include "editor/insert.h"

#include "editor/editor_state.h"
#include "editor/normal.h"
#include "editor/room.h"
#include "editor/text_file.h"

namespace {

constexpr uint32_t line_feed = 10;

void leave_insert(Editor& editor) {
    Buffer& buffer = current_buffer(editor);
    editor.mode = Mode::Normal;
    if (buffer.cursor_col > 0) buffer.cursor_col--;
    clamp_cursor(buffer, editor.mode);
}

void type_code_point(Editor& editor, uint32_t c) {
    Buffer& buffer = current_buffer(editor);
    insert_text(buffer, editor.cache, buffer.cursor_row, buffer.cursor_col, &c, 1);
}

// The new line starts with as much of the indentation as lies before the cursor.
void new_line(Editor& editor) {
    Buffer& buffer = current_buffer(editor);
    const uint64_t row = buffer.cursor_row;
    const uint64_t col = buffer.cursor_col;
    const uint64_t blanks = first_non_blank(buffer, row);
    const uint64_t indent = col < blanks ? col : blanks;
    Vector<uint32_t> text;
    heap_grow(text, indent + 1);
    text.data[text.length++] = line_feed;
    const uint32_t* line = line_points(buffer, row).data;
    for (uint64_t i = 0; i < indent; i++) text.data[text.length++] = line[i];
    insert_text(buffer, editor.cache, row, col, text.data, text.length);
    vector_free(text);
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

bool changes_text(const Editor& editor, uint8_t key) {
    return key == KeyEnter || key == KeyTab || key == KeyBackspace || key == KeyDelete ||
           typed_character(editor, key) != 0;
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
HeapNeed edit_need(const Buffer& buffer, uint8_t key) {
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
        const uint64_t indent = first_non_blank(buffer, row);
        need_code_points(need, indent + 1);
        need_line_edit(need, buffer, row, length + indent);
        need_line_blocks(need, 1, length / 2 + indent + 1);
        need_lines_room(need, buffer, 1);
    } else if (key == KeyBackspace && col == 0 && row > 0) {
        need_join(need, buffer, row - 1);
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
    if (changes_text(editor, key) && !has_room(edit_need(current_buffer(editor), key))) {
        return refuse(editor.message, "insert");
    }
    if (changes_text(editor, key) &&
        !has_file_room(editor.message, current_buffer(editor), added_bytes(editor, key))) {
        return;
    }
    if (key == KeyEnter) return new_line(editor);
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
    if (key == KeyEsc) return leave_insert(editor);
    edit_key(editor, key);
    clamp_cursor(current_buffer(editor), editor.mode);
}
