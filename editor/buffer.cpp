// Buffers made from texts, and the edit primitives. Memory is the editor's fixed arena, so
// the large paths (making a buffer, long lines) size their blocks once instead of growing
// them step by step: a block the heap frees can only serve later requests of its own size
// class.
#include "editor/buffer.h"

#include "editor/room.h"
#include "editor/unicode.h"
#include "editor/utf8.h"
#include "runtime/frame.h"

namespace {

constexpr uint32_t line_feed = 10;
constexpr uint8_t carriage_return = 13;

// ---------------------------------------------------------------------------------------
// Blocks

// Gives an empty vector a block for at least `count` elements, and uses the whole of the
// block's size class as its capacity: the heap hands out the whole class anyway, and the
// room lets a loaded line take edits without moving.
// False, with the vector still empty, when the heap has no room for it.
template <typename T>
[[nodiscard]] bool try_reserve_class(Vector<T>& vector, uint64_t count) {
    if (vector.capacity != 0) panic();
    if (count == 0) return true;
    uint64_t bytes;
    if (__builtin_mul_overflow(count, sizeof(T), &bytes)) panic();
    const uint64_t block_bytes = heap_block_bytes(bytes, alignof(T));
    if (block_bytes == 0) return false;
    void* block = heap_alloc(block_bytes, alignof(T));
    if (block == nullptr) return false;
    vector.data = static_cast<T*>(block);
    vector.capacity = block_bytes / sizeof(T);
    return true;
}

// For the edit primitives, whose callers made sure of the room.
template <typename T>
void vector_reserve_class(Vector<T>& vector, uint64_t count) {
    if (!try_reserve_class(vector, count)) panic();
}

template <typename T>
void ensure_capacity(Vector<T>& vector, uint64_t total) {
    if (vector.capacity < total) heap_grow(vector, total - vector.length);
}

template <typename T>
void append(Vector<T>& vector, const T* items, uint64_t count) {
    ensure_capacity(vector, vector.length + count);
    if (count != 0) __builtin_memcpy(vector.data + vector.length, items, count * sizeof(T));
    vector.length += count;
}

// Opens `count` uninitialised slots before `index`.
template <typename T>
void open_gap(Vector<T>& vector, uint64_t index, uint64_t count) {
    if (index > vector.length) panic();
    if (count == 0) return; // an empty vector may have no storage to move within
    ensure_capacity(vector, vector.length + count);
    T* at = vector.data + index;
    __builtin_memmove(at + count, at, (vector.length - index) * sizeof(T));
    vector.length += count;
}

// Removes `count` elements from `index` on.
template <typename T>
void close_gap(Vector<T>& vector, uint64_t index, uint64_t count) {
    if (index > vector.length || count > vector.length - index) panic();
    if (count == 0) return; // an empty vector may have no storage to move within
    T* at = vector.data + index;
    __builtin_memmove(at, at + count, (vector.length - index - count) * sizeof(T));
    vector.length -= count;
}

const uint8_t* bytes_of(Text text) {
    return reinterpret_cast<const uint8_t*>(text.data);
}

// ---------------------------------------------------------------------------------------
// Lines of a new buffer

// Each byte of an invalid subpart is a code point of its own, so that it is saved back.
size_t count_code_points(const uint8_t* p, size_t length) {
    size_t count = 0;
    for (size_t i = 0; i < length;) {
        const Decoded d = decode_utf8(p + i, length - i);
        count += d.valid ? 1 : d.length;
        i += d.length;
    }
    return count;
}

bool is_ascii(const uint8_t* p, size_t length) {
    uint64_t seen = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        __builtin_memcpy(&word, p + i, sizeof word);
        seen |= word;
    }
    for (; i < length; i++) seen |= p[i];
    return (seen & 0x8080808080808080ull) == 0;
}

// Sixteen bytes become sixteen code points per step (SSE2 unpacking, which every x86-64
// processor has); loading a file spends most of its time here.
void widen_ascii(const uint8_t* p, size_t length, uint32_t* out) {
    typedef uint8_t Bytes16 __attribute__((vector_size(16)));
    typedef uint32_t Points16 __attribute__((vector_size(64)));
    size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        Bytes16 bytes;
        __builtin_memcpy(&bytes, p + i, sizeof bytes);
        const Points16 points = __builtin_convertvector(bytes, Points16);
        __builtin_memcpy(out + i, &points, sizeof points);
    }
    for (; i < length; i++) out[i] = p[i];
}

// False when the heap has no room; `raw` is set when a byte belongs to no character.
bool decode_into(Line& line, const uint8_t* p, size_t length, bool& raw) {
    if (is_ascii(p, length)) {
        // Most lines of source text: one code point per byte, widened in a plain loop.
        if (!try_reserve_class(line.code_points, length)) return false;
        widen_ascii(p, length, line.code_points.data);
        line.code_points.length = length;
        return true;
    }
    if (!try_reserve_class(line.code_points, count_code_points(p, length))) return false;
    Vector<uint32_t>& points = line.code_points;
    for (size_t i = 0; i < length;) {
        const Decoded d = decode_utf8(p + i, length - i);
        if (d.valid) {
            points.data[points.length++] = d.code_point;
        } else {
            for (size_t k = 0; k < d.length; k++) {
                points.data[points.length++] = raw_byte_base + p[i + k];
            }
            raw = true;
        }
        i += d.length;
    }
    return true;
}

// Whether every line feed of the text follows a carriage return, and there is one at least.
bool ends_with_cr_lf(Text text) {
    size_t feeds = 0;
    for (size_t i = find_byte(text, line_feed); i < text.length;
         i = find_byte(text, line_feed, i + 1)) {
        if (i == 0 || text.byte(i - 1) != carriage_return) return false;
        feeds++;
    }
    return feeds != 0;
}

// The lines of a text without its final line feed, made in two passes: first every line's
// record, then every line's code points. In one pass the small records and the larger blocks
// would alternate, and the alignment of each block would leave a gap after every record.
// Empty lines all share one record, so a file of line feeds costs only a handle per line.
// False when the heap runs out on the way; what was made is the buffer's to release.
bool split_into_lines(Text body, Buffer& buffer) {
    Vector<Line*>& lines = buffer.lines;
    // With CR LF line ends, a line stops before the carriage return of its line feed; the
    // last line has one when the text ended with a line feed.
    const bool crlf = buffer.line_ends == LineEnds::CarriageReturnLineFeed;
    const auto line_end = [&](size_t end) {
        return crlf && (end < body.length || buffer.ends_with_newline) ? end - 1 : end;
    };
    uint64_t count = 1;
    uint64_t filled = 0; // lines that are not empty
    size_t start_of_line = 0;
    for (size_t i = find_byte(body, line_feed); i < body.length;
         i = find_byte(body, line_feed, i + 1)) {
        filled += i != start_of_line;
        start_of_line = i + 1;
        count++;
    }
    filled += body.length != start_of_line;
    // A text that cannot fit is refused before its lines are made, by what it takes at the
    // least: its handles, a record and a block for each line that is not empty, and at least
    // one byte in the blocks for each byte of text.
    const uint64_t least_blocks = (body.length - (count - 1)) / heap_min_block_bytes;
    HeapNeed least;
    heap_need_add(least, count * sizeof(Line*), alignof(Line*));
    heap_need_add(least, sizeof(Line), alignof(Line), filled);
    heap_need_add(least, 1, 1, least_blocks > filled ? least_blocks : filled);
    if (!has_room(least) || !try_reserve_class(lines, count)) return false;
    Line* empty = nullptr;
    const uint32_t generation = buffer.history.generation;
    for (size_t start = 0;;) {
        const size_t end = find_byte(body, line_feed, start);
        Line* line;
        if (line_end(end) != start) {
            line = line_try_new(generation);
        } else {
            line = empty == nullptr ? (empty = line_try_new(generation)) : line_hold(empty);
        }
        if (line == nullptr) return false;
        lines.data[lines.length++] = line;
        if (end == body.length) break;
        start = end + 1;
    }
    size_t start = 0;
    for (Line* line : lines) {
        const size_t end = find_byte(body, line_feed, start);
        const size_t stop = line_end(end);
        if (stop > start &&
            !decode_into(*line, bytes_of(body) + start, stop - start, buffer.not_utf8)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

Line* line_copy(const Buffer& buffer, const Line& source) {
    Line* line = buffer_line_new(buffer);
    vector_reserve_class(line->code_points, source.code_points.length);
    append(line->code_points, source.code_points.data, source.code_points.length);
    return line;
}

// Walks from start to end as extract_range describes, storing into `out` when given;
// returns how many code points the range holds.
uint64_t walk_range(const Buffer& buffer, Position start, Position end, uint32_t* out) {
    if (start.row >= buffer.lines.length || start.col > line_points(buffer, start.row).length) {
        panic();
    }
    uint64_t count = 0;
    Position p = start;
    while (position_before(p, end)) {
        const Vector<uint32_t>& line = line_points(buffer, p.row);
        if (p.col < line.length) {
            if (out != nullptr) out[count] = line.data[p.col];
            count++;
            p.col++;
            continue;
        }
        if (out != nullptr) out[count] = line_feed;
        count++;
        if (p.row + 1 >= buffer.lines.length) break;
        p = {p.row + 1, 0};
    }
    return count;
}

size_t count_line_feeds(const uint32_t* text, size_t length) {
    size_t count = 0;
    for (size_t i = 0; i < length; i++) count += text[i] == line_feed;
    return count;
}

// Inserts text without line feeds into a line, in place.
void insert_into_line(Line& line, uint64_t col, const uint32_t* text, size_t length) {
    Vector<uint32_t>& points = line.code_points;
    open_gap(points, col, length);
    if (length != 0) __builtin_memcpy(points.data + col, text, length * sizeof(uint32_t));
}

// A run of code points.
struct Piece {
    const uint32_t* data;
    size_t length;
};

// A new line made of two pieces.
Line* line_of(const Buffer& buffer, Piece a, Piece b) {
    Line* line = buffer_line_new(buffer);
    vector_reserve_class(line->code_points, a.length + b.length);
    append(line->code_points, a.data, a.length);
    append(line->code_points, b.data, b.length);
    return line;
}

struct Broken {
    Line* first;
    Line* last;
};

// Breaks a private line at col into a first line (ending with `first_end`) and a last line
// (beginning with `last_start`). The larger part stays in the line's own block and only the
// smaller one is copied, so breaking a very long line costs little time and memory.
Broken break_line(const Buffer& buffer, Line* line, uint64_t col, Piece first_end,
                  Piece last_start) {
    Vector<uint32_t>& points = line->code_points;
    const uint64_t tail = points.length - col;
    if (col < tail) {
        Line* first = line_of(buffer, {points.data, col}, first_end);
        close_gap(points, 0, col);
        insert_into_line(*line, 0, last_start.data, last_start.length);
        return {first, line};
    }
    Line* last = line_of(buffer, last_start, {points.data + col, tail});
    points.length = col;
    append(points, first_end.data, first_end.length);
    return {line, last};
}

// Releases lines first..last (inclusive) and closes the gap; the caller has reported the
// change to the undo history.
void drop_lines(Buffer& buffer, uint64_t first, uint64_t last) {
    if (first > last || last >= buffer.lines.length) panic();
    for (uint64_t row = first; row <= last; row++) line_release(buffer.lines.data[row]);
    close_gap(buffer.lines, first, last - first + 1);
}

// Joins the first `head` code points of line a (already private) with line d from column e
// on, and removes the lines between. When line d is private and holds the larger part, its
// block is kept and the head moves into it instead.
void join_lines(Buffer& buffer, uint64_t a, uint64_t head, uint64_t d, uint64_t e) {
    Line* first = buffer.lines[a];
    Line* last = buffer.lines[d];
    if (last->references == 1 && last->code_points.length - e > head) {
        close_gap(last->code_points, 0, e);
        insert_into_line(*last, 0, first->code_points.data, head);
        buffer.lines.data[a] = last;
        buffer.lines.data[d] = first; // released with the lines between
    } else {
        first->code_points.length = head;
        append(first->code_points, last->code_points.data + e, last->code_points.length - e);
    }
    drop_lines(buffer, a + 1, d);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Making and releasing

void buffer_free(Buffer& buffer) {
    history_free(buffer.history);
    lines_release(buffer.lines);
    vector_free(buffer.path);
    buffer = Buffer{};
}

Line* buffer_line_new(const Buffer& buffer) {
    return line_new(buffer.history.generation);
}

Text buffer_path(const Buffer& buffer) {
    return text_of(buffer.path.data, buffer.path.length);
}

bool try_new_buffer(Text path, Text text, Buffer& buffer) {
    buffer = Buffer{};
    buffer.ends_with_newline = text.empty() || text.byte(text.length - 1) == line_feed;
    Text body = text;
    if (!text.empty() && buffer.ends_with_newline) body.length--;
    if (ends_with_cr_lf(text)) buffer.line_ends = LineEnds::CarriageReturnLineFeed;
    if (!split_into_lines(body, buffer) ||
        (path.length != 0 && !heap_try_grow(buffer.path, path.length))) {
        buffer_free(buffer);
        return false;
    }
    append(buffer.path, bytes_of(path), path.length);
    return true;
}

Buffer new_buffer(Text path, Text text) {
    Buffer buffer;
    if (!try_new_buffer(path, text, buffer)) panic();
    return buffer;
}

// ---------------------------------------------------------------------------------------
// Queries

uint64_t first_non_blank(const Buffer& buffer, uint64_t row) {
    const Vector<uint32_t>& line = line_points(buffer, row);
    for (uint64_t i = 0; i < line.length; i++) {
        if (line.data[i] != ' ' && line.data[i] != '\t') return i;
    }
    return 0;
}

uint64_t width_after(CellWalk& walk, uint64_t width, uint32_t c) {
    if (c == '\t') {
        walk = CellWalk{};
        return width - width % TAB_WIDTH + TAB_WIDTH;
    }
    return width + walk_cells(walk, c);
}

uint64_t display_width(const Buffer& buffer, uint64_t row, uint64_t n) {
    const Vector<uint32_t>& line = line_points(buffer, row);
    const uint64_t count = n < line.length ? n : line.length;
    uint64_t width = 0;
    CellWalk walk;
    for (uint64_t i = 0; i < count; i++) width = width_after(walk, width, line.data[i]);
    return width;
}

uint64_t column_at_display(const Buffer& buffer, uint64_t row, uint64_t want) {
    const Vector<uint32_t>& line = line_points(buffer, row);
    uint64_t width = 0;
    CellWalk walk;
    for (uint64_t k = 0; k < line.length; k++) {
        width = width_after(walk, width, line.data[k]);
        if (width > want) return k;
    }
    return line.length;
}

Vector<uint32_t> extract_range(const Buffer& buffer, Position start, Position end) {
    Vector<uint32_t> text;
    const uint64_t count = walk_range(buffer, start, end, nullptr);
    if (count == 0) return text;
    heap_grow(text, count);
    text.length = walk_range(buffer, start, end, text.data);
    return text;
}

// ---------------------------------------------------------------------------------------
// Cursor

void clamp_cursor(Buffer& buffer, Mode mode) {
    if (buffer.cursor_row >= buffer.lines.length) buffer.cursor_row = buffer.lines.length - 1;
    const uint64_t length = line_points(buffer, buffer.cursor_row).length;
    uint64_t limit = length;
    if (mode != Mode::Insert) limit = length == 0 ? 0 : length - 1;
    if (buffer.cursor_col > limit) buffer.cursor_col = limit;
    // The cursor stands on whole characters, never on a combining mark or the second half
    // of a flag.
    const Vector<uint32_t>& line = line_points(buffer, buffer.cursor_row);
    buffer.cursor_col = character_start(line.data, line.length, buffer.cursor_col);
}

void set_cursor(Buffer& buffer, Mode mode, uint64_t row, uint64_t col, WantColumn want) {
    buffer.cursor_row = row;
    buffer.cursor_col = col;
    clamp_cursor(buffer, mode);
    if (want == WantColumn::Update) {
        buffer.want_col = display_width(buffer, buffer.cursor_row, buffer.cursor_col);
    } else {
        buffer.want_col_kept = true;
    }
}

// ---------------------------------------------------------------------------------------
// Edit primitives

void bump_change(Buffer& buffer) {
    buffer.change_id = buffer.next_change_id;
    buffer.next_change_id++;
}

Line& line_for_write(Buffer& buffer, HighlightCache& cache, uint64_t row) {
    Line*& handle = buffer.lines[row];
    // A line the step being recorded can restore is reported first; once the history holds
    // it, it is shared and copied.
    if (line_is_frozen(buffer.history, *handle)) note_copied(buffer.history, buffer.lines, row);
    if (handle->references > 1) {
        Line* copy = line_copy(buffer, *handle);
        line_release(handle);
        handle = copy;
    }
    highlight_cache_shorten(cache, row + 1);
    return *handle;
}

void insert_line(Buffer& buffer, uint64_t index, Line* line) {
    if (index > buffer.lines.length) panic();
    note_replaced(buffer.history, buffer.lines, index, 0, 1);
    open_gap(buffer.lines, index, 1);
    buffer.lines.data[index] = line;
}

void remove_lines(Buffer& buffer, uint64_t first, uint64_t last) {
    if (first > last || last >= buffer.lines.length) panic();
    note_replaced(buffer.history, buffer.lines, first, last - first + 1, 0);
    drop_lines(buffer, first, last);
}

// The text goes in piece by piece between its line feeds: the first piece ends the line at
// col, the last one begins the line that takes the rest, and the pieces between become lines
// of their own, all put in with a single move of the handles after them.
void insert_text(Buffer& buffer, HighlightCache& cache, uint64_t row, uint64_t col,
                 const uint32_t* text, size_t length) {
    Line& line = line_for_write(buffer, cache, row);
    if (col > line.code_points.length) panic();
    const size_t breaks = count_line_feeds(text, length);
    if (breaks == 0) {
        insert_into_line(line, col, text, length);
        buffer.cursor_row = row;
        buffer.cursor_col = col + length;
        bump_change(buffer);
        return;
    }
    size_t first_end = 0;
    while (text[first_end] != line_feed) first_end++;
    size_t last_start = length;
    while (text[last_start - 1] != line_feed) last_start--;
    note_replaced(buffer.history, buffer.lines, row, 1, breaks + 1);
    const Broken broken =
        break_line(buffer, &line, col, {text, first_end}, {text + last_start, length - last_start});
    open_gap(buffer.lines, row + 1, breaks);
    buffer.lines.data[row] = broken.first;
    uint64_t next = row + 1;
    for (size_t start = first_end + 1; start < last_start;) {
        size_t end = start;
        while (text[end] != line_feed) end++;
        buffer.lines.data[next++] = line_of(buffer, {text + start, end - start}, {nullptr, 0});
        start = end + 1;
    }
    buffer.lines.data[next] = broken.last;
    buffer.cursor_row = next;
    buffer.cursor_col = length - last_start;
    bump_change(buffer);
}

Vector<uint32_t> delete_range(Buffer& buffer, HighlightCache& cache, Position start, Position end) {
    if (position_before(end, start)) panic();
    Vector<uint32_t> removed = extract_range(buffer, start, end);
    const uint64_t d = end.row < buffer.lines.length ? end.row : buffer.lines.length - 1;
    const uint64_t d_length = line_points(buffer, d).length;
    // An end past the last line is the end of the text.
    const uint64_t e = end.row > d || end.col > d_length ? d_length : end.col;
    Line& first = line_for_write(buffer, cache, start.row);
    if (d == start.row) {
        close_gap(first.code_points, start.col, e - start.col);
    } else {
        note_replaced(buffer.history, buffer.lines, start.row, d - start.row + 1, 1);
        join_lines(buffer, start.row, start.col, d, e);
    }
    buffer.cursor_row = start.row;
    buffer.cursor_col = start.col;
    bump_change(buffer);
    return removed;
}

// ---------------------------------------------------------------------------------------
// What the primitives ask of the heap

void need_line_edit(HeapNeed& need, const Buffer& buffer, uint64_t row, uint64_t length) {
    const Vector<uint32_t>& points = line_points(buffer, row);
    need_line_blocks(need, 1, points.length);
    const uint64_t copied = heap_block_bytes(points.length * sizeof(uint32_t), alignof(uint32_t));
    const uint64_t added = length > points.length ? length - points.length : 0;
    heap_need_growth(need, copied / sizeof(uint32_t), points.length, added, sizeof(uint32_t),
                     alignof(uint32_t));
    need_growth(need, points, added);
}

void need_line_blocks(HeapNeed& need, uint64_t count, uint64_t length) {
    heap_need_add(need, sizeof(Line), alignof(Line), count);
    need.impossible |= length > UINT64_MAX / sizeof(uint32_t);
    if (length != 0) heap_need_add(need, length * sizeof(uint32_t), alignof(uint32_t), count);
}

void need_lines_room(HeapNeed& need, const Buffer& buffer, uint64_t count) {
    need_growth(need, buffer.lines, count);
}

void need_stretch(HeapNeed& need, const Buffer& buffer, uint64_t old_count) {
    if (old_count != 0) heap_need_add(need, old_count * sizeof(Line*), alignof(Line*));
    need_growth(need, buffer.history.step.hunks, 1);
    need_growth(need, buffer.history.undo_stack, 1);
}

void need_code_points(HeapNeed& need, uint64_t count) {
    need.impossible |= count > UINT64_MAX / sizeof(uint32_t);
    if (count != 0) heap_need_add(need, count * sizeof(uint32_t), alignof(uint32_t));
}

uint64_t range_length(const Buffer& buffer, Position start, Position end) {
    return walk_range(buffer, start, end, nullptr);
}
