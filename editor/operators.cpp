// Operators, paste and open line. A range that holds nothing changes nothing: it is not
// handed to the delete primitive (which would count a change), so a command that leaves
// the text as it was is never recorded as an edit.
#include "editor/operators.h"

#include "editor/editor.h"
#include "editor/message.h"
#include "editor/register.h"

namespace {

constexpr uint32_t line_feed = 10;
// Bytes of bookkeeping a pasted line may cost besides its code points: the Line record, its
// vector's smallest block and its handle, each in its size class.
constexpr uint64_t line_overhead_bytes = 64;

struct OperatorKey {
    uint8_t key;
    Operator op;
};

constexpr OperatorKey operator_keys[] = {
    {'d', Operator::Delete},
    {'c', Operator::Change},
    {'y', Operator::Yank},
};
static_assert(sizeof operator_keys / sizeof operator_keys[0] == 3);

enum class PasteMessage : uint8_t { NothingYanked, NoRoom };

constexpr Text paste_messages[] = {
    "nothing yanked yet",         // NothingYanked
    "not enough memory to paste", // NoRoom
};
static_assert(sizeof paste_messages / sizeof paste_messages[0] == 2);

void show(Editor& editor, PasteMessage message) {
    set_message(editor.message, {paste_messages[static_cast<size_t>(message)]});
}

// An inclusive range takes the character at its end, or the line break when the end is at
// or past its line's end. The last line has no break after it, so there the range stops at
// the end of the text: the register then holds exactly what was removed.
Position inclusive_end(const Buffer& buffer, Position end) {
    const uint64_t length = line_length(buffer, end.row);
    if (end.col < length) return {end.row, end.col + 1};
    if (end.row + 1 < buffer.lines.length) return {end.row + 1, 0};
    return {end.row, length};
}

Vector<uint32_t> delete_if_any(Editor& editor, Position start, Position end) {
    if (position_equal(start, end)) return Vector<uint32_t>{};
    return delete_range(current_buffer(editor), editor.cache, start, end);
}

void set_cursor_at(Buffer& buffer, Position p) {
    buffer.cursor_row = p.row;
    buffer.cursor_col = p.col;
}

// ---------------------------------------------------------------------------------------
// Paste

// Code points and lines a paste adds, or false when even counting them overflows.
bool paste_size(const Register& reg, uint64_t n, PasteSize& size) {
    uint64_t points = 0;
    uint64_t lines = 0;
    if (reg.kind == RegisterKind::Charwise) {
        points = reg.text.length;
        for (const uint32_t c : reg.text) lines += c == line_feed;
    } else {
        lines = reg.lines.length;
        for (const Vector<uint32_t>& line : reg.lines) points += line.length + 1;
    }
    return !__builtin_mul_overflow(points, n, &size.code_points) &&
           !__builtin_mul_overflow(lines, n, &size.lines);
}

Vector<uint32_t> repeated(const Vector<uint32_t>& text, uint64_t n) {
    Vector<uint32_t> out;
    if (text.length == 0) return out;
    heap_grow(out, text.length * n);
    for (uint64_t i = 0; i < n; i++) {
        __builtin_memcpy(out.data + out.length, text.data, text.length * sizeof(uint32_t));
        out.length += text.length;
    }
    return out;
}

void push_line_text(Vector<uint32_t>& out, const Vector<uint32_t>& line) {
    __builtin_memcpy(out.data + out.length, line.data, line.length * sizeof(uint32_t));
    out.length += line.length;
}

void paste_charwise(Editor& editor, PastePlace place, uint64_t n) {
    Buffer& buffer = current_buffer(editor);
    Vector<uint32_t> text = repeated(editor.text_register.text, n);
    if (text.length == 0) return; // an empty yank pastes nothing and leaves the cursor
    const uint64_t row = buffer.cursor_row;
    uint64_t col = buffer.cursor_col;
    if (place == PastePlace::After && line_length(buffer, row) > 0) col++;
    insert_text(buffer, editor.cache, row, col, text.data, text.length);
    vector_free(text);
    if (buffer.cursor_col > 0) buffer.cursor_col--; // onto the last pasted character
}

// The block of lines, n times, goes in as one text with a line feed after every line (or,
// after the last line of the text, before every line), so the list of handles opens one
// gap for all of them however large the count.
void paste_linewise(Editor& editor, PastePlace place, uint64_t n, uint64_t code_points) {
    Buffer& buffer = current_buffer(editor);
    const uint64_t g = place == PastePlace::After ? buffer.cursor_row + 1 : buffer.cursor_row;
    const bool at_end = g == buffer.lines.length;
    Vector<uint32_t> text;
    heap_grow(text, code_points);
    for (uint64_t i = 0; i < n; i++) {
        for (const Vector<uint32_t>& line : editor.text_register.lines) {
            if (at_end) text.data[text.length++] = line_feed;
            push_line_text(text, line);
            if (!at_end) text.data[text.length++] = line_feed;
        }
    }
    highlight_cache_shorten(editor.cache, g + 1);
    if (at_end) {
        insert_text(buffer, editor.cache, g - 1, line_length(buffer, g - 1), text.data,
                    text.length);
    } else {
        insert_text(buffer, editor.cache, g, 0, text.data, text.length);
    }
    vector_free(text);
    set_cursor_at(buffer, {g, first_non_blank(buffer, g)});
}

Line* indentation_of(const Buffer& buffer, uint64_t row) {
    const uint64_t count = first_non_blank(buffer, row);
    Line* line = buffer_line_new(buffer);
    if (count == 0) return line;
    heap_grow(line->code_points, count);
    __builtin_memcpy(line->code_points.data, line_points(buffer, row).data,
                     count * sizeof(uint32_t));
    line->code_points.length = count;
    return line;
}

} // namespace

// A large count times a large register can ask for more than the fixed arena holds, and
// running out of heap ends the editor with every unsaved edit. A paste is only made when
// the arena's untouched room covers its worst case: the text built once, the lines it
// lands in growing by doubling, and the list of line handles, when it has to grow, the same.
bool paste_fits(const Buffer& buffer, const PasteSize& size) {
    const Heap& heap = editor_heap();
    const uint64_t room = heap.size - heap.used;
    uint64_t text_bytes, line_bytes, handles, total;
    if (__builtin_mul_overflow(size.code_points, uint64_t{4 * sizeof(uint32_t)}, &text_bytes) ||
        __builtin_mul_overflow(size.lines, line_overhead_bytes, &line_bytes) ||
        __builtin_add_overflow(size.lines, buffer.lines.length, &handles) ||
        __builtin_add_overflow(text_bytes, line_bytes, &total)) {
        return false;
    }
    if (handles > buffer.lines.capacity) {
        uint64_t handle_bytes;
        if (__builtin_mul_overflow(handles, uint64_t{2 * sizeof(Line*)}, &handle_bytes) ||
            __builtin_add_overflow(total, handle_bytes, &total)) {
            return false;
        }
    }
    return total <= room;
}

void refuse_paste(Editor& editor) {
    show(editor, PasteMessage::NoRoom);
}

uint8_t key_of_operator(Operator op) {
    for (const OperatorKey& entry : operator_keys) {
        if (entry.op == op) return entry.key;
    }
    panic(); // every operator has its key
}

bool operator_of_key(uint8_t key, Operator& op) {
    for (const OperatorKey& entry : operator_keys) {
        if (entry.key != key) continue;
        op = entry.op;
        return true;
    }
    return false;
}

void apply_operator(Editor& editor, Operator op, MotionResult target) {
    Buffer& buffer = current_buffer(editor);
    const Position cursor = {buffer.cursor_row, buffer.cursor_col};
    const Position to = {target.row, target.col};
    const Position start = position_before(to, cursor) ? to : cursor;
    Position end = position_before(to, cursor) ? cursor : to;
    if (target.inclusive) end = inclusive_end(buffer, end);
    if (op == Operator::Yank) {
        register_set_charwise(editor.text_register, extract_range(buffer, start, end));
    } else {
        register_set_charwise(editor.text_register, delete_if_any(editor, start, end));
    }
    set_cursor_at(buffer, start);
    if (op == Operator::Change) editor.mode = Mode::Insert;
    clamp_cursor(buffer, editor.mode);
}

void linewise_operator(Editor& editor, Operator op, uint64_t first, uint64_t last) {
    Buffer& buffer = current_buffer(editor);
    register_set_lines(editor.text_register, buffer, first, last);
    if (op == Operator::Yank) {
        buffer.cursor_row = first;
    } else if (op == Operator::Delete) {
        highlight_cache_shorten(editor.cache, first + 1);
        remove_lines(buffer, first, last);
        if (buffer.lines.length == 0) insert_line(buffer, 0, buffer_line_new(buffer));
        const uint64_t row = first < buffer.lines.length ? first : buffer.lines.length - 1;
        set_cursor_at(buffer, {row, first_non_blank(buffer, row)});
        bump_change(buffer);
    } else {
        line_for_write(buffer, editor.cache, first).code_points.length = 0;
        if (last > first) remove_lines(buffer, first + 1, last);
        set_cursor_at(buffer, {first, 0});
        editor.mode = Mode::Insert;
        bump_change(buffer);
    }
    clamp_cursor(buffer, editor.mode);
}

void paste(Editor& editor, PastePlace place, uint64_t n) {
    const Register& reg = editor.text_register;
    if (reg.kind == RegisterKind::Empty) return show(editor, PasteMessage::NothingYanked);
    PasteSize size;
    if (!paste_size(reg, n, size) || !paste_fits(current_buffer(editor), size)) {
        return show(editor, PasteMessage::NoRoom);
    }
    if (reg.kind == RegisterKind::Charwise) {
        paste_charwise(editor, place, n);
    } else {
        paste_linewise(editor, place, n, size.code_points);
    }
    clamp_cursor(current_buffer(editor), editor.mode);
}

void open_line(Editor& editor, OpenPlace place) {
    Buffer& buffer = current_buffer(editor);
    const uint64_t t = buffer.cursor_row;
    const uint64_t u = place == OpenPlace::Below ? t + 1 : t;
    Line* line = indentation_of(buffer, t);
    const uint64_t indent = line->code_points.length;
    highlight_cache_shorten(editor.cache, u + 1);
    insert_line(buffer, u, line);
    set_cursor_at(buffer, {u, indent});
    editor.mode = Mode::Insert;
    bump_change(buffer);
}
