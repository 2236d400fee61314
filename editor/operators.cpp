// Operators, paste and open line. A range that holds nothing changes nothing: it is not
// handed to the delete primitive (which would count a change), so a command that leaves
// the text as it was is never recorded as an edit.
#include "editor/operators.h"

#include "editor/editor_state.h"
#include "editor/message.h"
#include "editor/register.h"
#include "editor/room.h"
#include "editor/text_file.h"
#include "runtime/count_of.h"

namespace {

constexpr uint32_t line_feed = 10;

struct OperatorKey {
    uint8_t key;
    Operator op;
};

constexpr OperatorKey operator_keys[] = {
    {'d', Operator::Delete},
    {'c', Operator::Change},
    {'y', Operator::Yank},
};
static_assert(count_of(operator_keys) == count_through(Operator::Yank));

enum class PasteMessage : uint8_t { NothingYanked, NoRoom };

constexpr Text paste_messages[] = {
    "nothing yanked yet",         // NothingYanked
    "not enough memory to paste", // NoRoom
};
static_assert(count_of(paste_messages) == count_through(PasteMessage::NoRoom));

void show(Editor& editor, PasteMessage message) {
    set_message(editor.message, {paste_messages[static_cast<size_t>(message)]});
}

// An inclusive range takes the character at its end. At or past its line's end there is
// none: a Visual selection then takes the line break, but a motion's range never does, so
// d$ on an empty line changes nothing. The last line has no break after it, so there the
// range stops at the end of the text: the register then holds exactly what was removed.
Position inclusive_end(const Buffer& buffer, Position end, bool selection) {
    const uint64_t length = line_length(buffer, end.row);
    if (end.col < length) return {end.row, columns_after(buffer, end.row, end.col, 1)};
    if (selection && end.row + 1 < buffer.lines.length) return {end.row + 1, 0};
    return {end.row, length};
}

// The blanks from the position on.
uint64_t leading_blanks_from(const Buffer& buffer, Position p) {
    const Vector<uint32_t>& line = line_points(buffer, p.row);
    uint64_t i = p.col;
    while (i < line.length && (line.data[i] == ' ' || line.data[i] == '\t')) i++;
    return i - p.col;
}

uint64_t leading_blanks(const Buffer& buffer, uint64_t row) {
    const Vector<uint32_t>& line = line_points(buffer, row);
    uint64_t i = 0;
    while (i < line.length && (line.data[i] == ' ' || line.data[i] == '\t')) i++;
    return i;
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

// The longest run without a line feed in n copies of the text, and the line feeds in them.
struct Runs {
    uint64_t longest;
    uint64_t breaks;
};

Runs runs_of(const Vector<uint32_t>& text, uint64_t n) {
    uint64_t first = text.length, last = 0, inner = 0, breaks = 0, run = 0;
    for (const uint32_t c : text) {
        if (c != line_feed) {
            run++;
            continue;
        }
        if (breaks == 0) first = run;
        if (run > inner) inner = run;
        breaks++;
        run = 0;
    }
    last = run;
    if (breaks == 0) return {text.length * n, 0};
    const uint64_t across = n > 1 ? last + first : 0; // a copy's end joins the next one's start
    uint64_t longest = inner > across ? inner : across;
    if (last > longest) longest = last;
    return {longest, breaks * n};
}

// What a paste asks of the heap: the text built once, the line it lands in broken or grown,
// the new lines (for whole lines, one per line of the register and copy) and the room for
// their handles.
HeapNeed paste_need(const Buffer& buffer, const Register& reg, uint64_t n) {
    HeapNeed need;
    const uint64_t row = buffer.cursor_row;
    const uint64_t length = line_length(buffer, row);
    uint64_t points = 0, longest = 0, breaks = 0;
    if (reg.kind == RegisterKind::Charwise) {
        const Runs runs = runs_of(reg.text, n);
        points = reg.text.length * n;
        longest = runs.longest;
        breaks = runs.breaks;
    } else {
        for (const Vector<uint32_t>& line : reg.lines) {
            points += (line.length + 1) * n;
            if (line.length > longest) longest = line.length;
            need_line_blocks(need, n, line.length);
        }
        breaks = reg.lines.length * n;
    }
    need_code_points(need, points);
    if (reg.kind == RegisterKind::Charwise) {
        // The line it lands in grows by the text up to the first line feed, or breaks there:
        // one new line takes the rest of it with the last piece, the others a piece each.
        need_line_edit(need, buffer, row, length + longest);
        if (breaks != 0) need_line_blocks(need, 1, longest + length);
        if (breaks > 1) need_line_blocks(need, breaks - 1, longest);
    } else {
        need_line_edit(need, buffer, row, length); // whole lines go in beside it
    }
    need_lines_room(need, buffer, breaks);
    need_stretch(need, buffer, 1);
    return need;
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
    if (line.length == 0) return; // an empty line may have no storage to copy from
    __builtin_memcpy(out.data + out.length, line.data, line.length * sizeof(uint32_t));
    out.length += line.length;
}

void paste_charwise(Editor& editor, PastePlace place, uint64_t n) {
    Buffer& buffer = current_buffer(editor);
    Vector<uint32_t> text = repeated(editor.text_register.text, n);
    if (text.length == 0) return; // an empty yank pastes nothing and leaves the cursor
    const uint64_t row = buffer.cursor_row;
    uint64_t col = buffer.cursor_col;
    if (place == PastePlace::After && line_length(buffer, row) > 0) {
        col = columns_after(buffer, row, col, 1); // after the whole character
    }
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

constexpr Text operator_words[] = {"delete", "change", "yank"}; // by Operator
static_assert(count_of(operator_words) == count_through(Operator::Yank));

void refuse_operator(Editor& editor, Operator op) {
    refuse(editor.message, operator_words[static_cast<size_t>(op)]);
}

// The register's copy of the range, and for d and c the change: the first line joined with
// what is left of the last one, and the history's record of the lines replaced.
HeapNeed range_need(const Buffer& buffer, Operator op, Position start, Position end) {
    HeapNeed need;
    need_code_points(need, range_length(buffer, start, end));
    if (op == Operator::Yank) return need;
    const uint64_t d = end.row < buffer.lines.length ? end.row : last_row(buffer);
    // Within one line the line only shrinks; a join keeps whichever of the two lines holds
    // more and grows it by the other.
    const uint64_t joined =
        line_length(buffer, start.row) + (d != start.row ? line_length(buffer, d) : 0);
    need_line_edit(need, buffer, start.row, joined);
    if (d != start.row) need_line_edit(need, buffer, d, joined);
    need_stretch(need, buffer, 1);
    need_stretch(need, buffer, d - start.row + 1);
    return need;
}

// The register's copies of the lines, and for d and c the history's record of them.
HeapNeed lines_need(const Buffer& buffer, Operator op, uint64_t first, uint64_t last) {
    HeapNeed need;
    const uint64_t count = last - first + 1;
    heap_need_growth(need, 0, 0, count, sizeof(Vector<uint32_t>), alignof(Vector<uint32_t>));
    for (uint64_t row = first; row <= last; row++) {
        const uint64_t length = line_length(buffer, row);
        if (length != 0) heap_need_growth(need, 0, 0, length, sizeof(uint32_t), alignof(uint32_t));
    }
    if (op == Operator::Yank) return need;
    need_stretch(need, buffer, count);
    need_line_blocks(need, 1, line_length(buffer, first));
    need_stretch(need, buffer, 1);
    return need;
}

} // namespace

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

bool apply_operator(Editor& editor, Operator op, MotionResult target, Selection selection) {
    Buffer& buffer = current_buffer(editor);
    const Position cursor = {buffer.cursor_row, buffer.cursor_col};
    const Position to = {target.row, target.col};
    const Position start = position_before(to, cursor) ? to : cursor;
    Position end = position_before(to, cursor) ? cursor : to;
    const bool visual = selection == Selection::Visual;
    if (target.inclusive) end = inclusive_end(buffer, end, visual);
    // A motion's range that ends at the start of a later line stops at the end of the line
    // before, and takes whole lines when it starts within the indentation (db at a line's
    // start, dw on an empty line).
    if (!visual && !target.inclusive && end.col == 0 && end.row > start.row) {
        end = {end.row - 1, line_length(buffer, end.row - 1)};
        if (start.col <= leading_blanks(buffer, start.row)) {
            return linewise_operator(editor, op, start.row, end.row);
        }
    }
    // A deletion over several lines that starts within the indentation and leaves only
    // blanks after its end takes the whole lines, so no line of white space is left.
    if (!visual && op == Operator::Delete && end.row > start.row &&
        start.col <= leading_blanks(buffer, start.row) &&
        end.col + leading_blanks_from(buffer, end) >= line_length(buffer, end.row)) {
        return linewise_operator(editor, op, start.row, end.row);
    }
    // d of nothing on an empty line (d$ or D there) changes nothing at all: the register
    // keeps what it holds.
    if (op == Operator::Delete && position_equal(start, end) &&
        line_length(buffer, start.row) == 0) {
        set_cursor_at(buffer, start);
        return true;
    }
    if (!has_room(range_need(buffer, op, start, end))) {
        refuse_operator(editor, op);
        return false;
    }
    if (op == Operator::Yank) {
        register_set_charwise(editor.text_register, extract_range(buffer, start, end));
    } else {
        register_set_charwise(editor.text_register, delete_if_any(editor, start, end));
    }
    set_cursor_at(buffer, start);
    if (op == Operator::Change) editor.mode = Mode::Insert;
    clamp_cursor(buffer, editor.mode);
    return true;
}

bool linewise_operator(Editor& editor, Operator op, uint64_t first, uint64_t last) {
    Buffer& buffer = current_buffer(editor);
    if (!has_room(lines_need(buffer, op, first, last))) {
        refuse_operator(editor, op);
        return false;
    }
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
        // The indentation stays, as with every new line of Insert mode; if nothing is typed
        // after it, Esc takes it away again.
        const uint64_t indent = leading_blanks(buffer, first);
        line_for_write(buffer, editor.cache, first).code_points.length = indent;
        if (last > first) remove_lines(buffer, first + 1, last);
        const uint64_t kept = line_length(buffer, first);
        set_cursor_at(buffer, {first, kept});
        editor.auto_indent = kept > 0;
        editor.mode = Mode::Insert;
        bump_change(buffer);
    }
    clamp_cursor(buffer, editor.mode);
    return true;
}

bool room_to_paste_text(const Buffer& buffer, const Vector<uint32_t>& text) {
    Register view; // the text as a charwise register; a view, never freed
    view.kind = RegisterKind::Charwise;
    view.text = text;
    return has_room(paste_need(buffer, view, 1));
}

void refuse_paste(Editor& editor) {
    show(editor, PasteMessage::NoRoom);
}

// The bytes the register's text takes in the file, n times over (saturating).
uint64_t register_saved_bytes(const Buffer& buffer, const Register& reg, uint64_t n) {
    uint64_t bytes = text_saved_bytes(buffer, reg.text.data, reg.text.length);
    const uint32_t line_feed_point = line_feed;
    for (const Vector<uint32_t>& line : reg.lines) {
        bytes += text_saved_bytes(buffer, line.data, line.length) +
                 text_saved_bytes(buffer, &line_feed_point, 1);
    }
    uint64_t total;
    return __builtin_mul_overflow(bytes, n, &total) ? UINT64_MAX : total;
}

void paste(Editor& editor, PastePlace place, uint64_t n) {
    const Register& reg = editor.text_register;
    if (reg.kind == RegisterKind::Empty) return show(editor, PasteMessage::NothingYanked);
    // A large count times a large register can ask for more than the arena holds.
    uint64_t points = reg.text.length;
    for (const Vector<uint32_t>& line : reg.lines) points += line.length + 1;
    uint64_t total;
    if (__builtin_mul_overflow(points, n, &total) ||
        !has_room(paste_need(current_buffer(editor), reg, n))) {
        return show(editor, PasteMessage::NoRoom);
    }
    const Buffer& buffer = current_buffer(editor);
    if (!has_file_room(editor.message, buffer, register_saved_bytes(buffer, reg, n))) return;
    if (reg.kind == RegisterKind::Charwise) {
        paste_charwise(editor, place, n);
    } else {
        paste_linewise(editor, place, n, total);
    }
    clamp_cursor(current_buffer(editor), editor.mode);
}

void open_line(Editor& editor, OpenPlace place) {
    Buffer& buffer = current_buffer(editor);
    const uint64_t t = buffer.cursor_row;
    const uint64_t u = place == OpenPlace::Below ? t + 1 : t;
    HeapNeed need;
    need_line_blocks(need, 1, first_non_blank(buffer, t));
    need_lines_room(need, buffer, 1);
    need_stretch(need, buffer, 0);
    if (!has_room(need)) return refuse(editor.message, "open a line");
    const uint32_t line_feed_point = line_feed;
    const uint64_t added =
        text_saved_bytes(buffer, line_points(buffer, t).data, first_non_blank(buffer, t)) +
        text_saved_bytes(buffer, &line_feed_point, 1);
    if (!has_file_room(editor.message, buffer, added)) return;
    Line* line = indentation_of(buffer, t);
    const uint64_t indent = line->code_points.length;
    highlight_cache_shorten(editor.cache, u + 1);
    insert_line(buffer, u, line);
    set_cursor_at(buffer, {u, indent});
    editor.auto_indent = indent > 0;
    editor.mode = Mode::Insert;
    bump_change(buffer);
}

// ---------------------------------------------------------------------------------------
// Shift, join, replace

namespace {

// The display width of a line's leading blanks.
uint64_t indent_width(const Buffer& buffer, uint64_t row) {
    return display_width(buffer, row, leading_blanks(buffer, row));
}

// `times` is a count, at most MAX_COUNT, so the widths stay far from overflowing.
uint64_t shifted_width(uint64_t width, ShiftWay way, uint64_t times) {
    const uint64_t step = TAB_WIDTH * times;
    if (way == ShiftWay::Left) return width > step ? width - step : 0;
    return width + step;
}

uint64_t indent_points(uint64_t width) {
    return width / TAB_WIDTH + width % TAB_WIDTH;
}

// The line's text after its first `from` code points, put after `prefix` code points that
// the caller writes; the line is private and the cache knows it changed.
Vector<uint32_t>& rewrite_from(Editor& editor, uint64_t row, uint64_t from, uint64_t prefix) {
    Vector<uint32_t>& points =
        line_for_write(current_buffer(editor), editor.cache, row).code_points;
    const uint64_t rest = points.length - from;
    if (prefix > from) heap_grow(points, prefix - from);
    __builtin_memmove(points.data + prefix, points.data + from, rest * sizeof(uint32_t));
    points.length = prefix + rest;
    return points;
}

} // namespace

bool shift_lines(Editor& editor, ShiftWay way, uint64_t first, uint64_t last, uint64_t times) {
    Buffer& buffer = current_buffer(editor);
    HeapNeed need;
    for (uint64_t row = first; row <= last; row++) {
        if (line_length(buffer, row) == 0) continue;
        const uint64_t width = shifted_width(indent_width(buffer, row), way, times);
        const uint64_t length = line_length(buffer, row) - leading_blanks(buffer, row);
        need_line_edit(need, buffer, row, length + indent_points(width));
        need_stretch(need, buffer, 1);
    }
    if (!has_room(need)) {
        refuse(editor.message, "shift");
        return false;
    }
    bool changed = false;
    for (uint64_t row = first; row <= last; row++) {
        if (line_length(buffer, row) == 0) continue;
        const uint64_t old_width = indent_width(buffer, row);
        const uint64_t width = shifted_width(old_width, way, times);
        const uint64_t blanks = leading_blanks(buffer, row);
        const uint64_t tabs = width / TAB_WIDTH, points = indent_points(width);
        if (width == old_width && points == blanks) continue; // already so
        const Vector<uint32_t>& line = line_points(buffer, row);
        bool same = points == blanks;
        for (uint64_t i = 0; same && i < points; i++)
            same = line.data[i] == (i < tabs ? '\t' : ' ');
        if (same) continue;
        Vector<uint32_t>& out = rewrite_from(editor, row, blanks, points);
        for (uint64_t i = 0; i < points; i++) out.data[i] = i < tabs ? '\t' : ' ';
        changed = true;
    }
    if (changed) bump_change(buffer);
    set_cursor(buffer, editor.mode, first, line_landing(buffer, first), WantColumn::Update);
    return true;
}

namespace {

// The blanks J puts between the text so far and the next line's text (after its leading
// blanks): one, two after the end of a sentence, none before ")" or after a blank or tab,
// and none around an empty text.
uint64_t join_spaces(const Vector<uint32_t>& joined, const Vector<uint32_t>& next, uint64_t skip) {
    if (skip >= next.length || next.data[skip] == ')' || joined.length == 0) return 0;
    uint32_t end = joined.data[joined.length - 1];
    if (end == '\t') return 0;
    uint64_t spaces = 1;
    if (end == ' ') { // the blank is there already
        spaces = 0;
        end = joined.length > 1 ? joined.data[joined.length - 2] : 0;
    }
    if (end == '.' || end == '?' || end == '!') spaces++;
    return spaces;
}

} // namespace

bool join_lines(Editor& editor, uint64_t first, uint64_t last) {
    Buffer& buffer = current_buffer(editor);
    uint64_t total = line_length(buffer, first);
    for (uint64_t row = first + 1; row <= last; row++) total += line_length(buffer, row) + 2;
    HeapNeed need;
    need_code_points(need, total);
    need_line_edit(need, buffer, first, total);
    need_stretch(need, buffer, last - first);
    need_stretch(need, buffer, 1);
    if (!has_room(need)) {
        refuse(editor.message, "join lines");
        return false;
    }
    // The joined text is built once, so many lines join in one pass over them.
    Vector<uint32_t> joined;
    heap_grow(joined, total);
    const Vector<uint32_t>& head = line_points(buffer, first);
    if (head.length != 0) __builtin_memcpy(joined.data, head.data, head.length * sizeof(uint32_t));
    joined.length = head.length;
    uint64_t join_col = 0;
    for (uint64_t row = first + 1; row <= last; row++) {
        const Vector<uint32_t>& next = line_points(buffer, row);
        const uint64_t skip = leading_blanks(buffer, row);
        const uint64_t spaces = join_spaces(joined, next, skip);
        join_col = joined.length;
        for (uint64_t i = 0; i < spaces; i++) joined.data[joined.length++] = ' ';
        const uint64_t rest = next.length - skip;
        if (rest != 0) {
            __builtin_memcpy(joined.data + joined.length, next.data + skip,
                             rest * sizeof(uint32_t));
        }
        joined.length += rest;
    }
    Line& line = line_for_write(buffer, editor.cache, first);
    vector_free(line.code_points);
    line.code_points = joined;
    remove_lines(buffer, first + 1, last);
    bump_change(buffer);
    set_cursor(buffer, editor.mode, first, join_col, WantColumn::Update);
    return true;
}

void replace_characters(Editor& editor, uint32_t c, uint64_t n) {
    Buffer& buffer = current_buffer(editor);
    const uint64_t row = buffer.cursor_row, col = buffer.cursor_col;
    const uint64_t length = line_length(buffer, row);
    if (col >= length || length - col < n) return; // fewer characters than the count
    // At most: each replaced character as long as the new one, or a line end and the
    // indentation in their place.
    const uint64_t added = c != line_feed
                               ? n * text_saved_bytes(buffer, &c, 1)
                               : first_non_blank(buffer, row) + text_saved_bytes(buffer, &c, 1);
    if (!has_file_room(editor.message, buffer, added)) return;
    HeapNeed need;
    need_stretch(need, buffer, 1);
    if (c != line_feed) {
        need_line_edit(need, buffer, row, length);
        if (!has_room(need)) return refuse(editor.message, "replace");
        Vector<uint32_t>& points = line_for_write(buffer, editor.cache, row).code_points;
        for (uint64_t i = col; i < col + n; i++) points.data[i] = c;
        bump_change(buffer);
        return set_cursor(buffer, editor.mode, row, col + n - 1, WantColumn::Update);
    }
    // The characters go, and a line break with the indentation comes in their place.
    const uint64_t indent = first_non_blank(buffer, row) < col ? first_non_blank(buffer, row) : col;
    need_code_points(need, n + indent + 1);
    need_line_edit(need, buffer, row, length + indent + 1);
    need_line_blocks(need, 1, length + indent + 1);
    need_lines_room(need, buffer, 1);
    need_stretch(need, buffer, 2);
    if (!has_room(need)) return refuse(editor.message, "replace");
    Vector<uint32_t> removed = delete_range(buffer, editor.cache, {row, col}, {row, col + n});
    vector_free(removed);
    Vector<uint32_t> text;
    heap_grow(text, indent + 1);
    text.data[text.length++] = line_feed;
    for (uint64_t i = 0; i < indent; i++)
        text.data[text.length++] = line_points(buffer, row).data[i];
    insert_text(buffer, editor.cache, row, col, text.data, text.length);
    vector_free(text);
    set_cursor(buffer, editor.mode, buffer.cursor_row, buffer.cursor_col, WantColumn::Update);
}
