// Inserting a paste: the bytes are decoded once into code points and put in with one
// insert_text, so a paste is one change, and the undo step around it one step.
#include "editor/paste.h"

#include "editor/editor.h"
#include "editor/operators.h"
#include "editor/utf8.h"

namespace {

constexpr uint32_t line_feed = 10;
constexpr uint8_t carriage_return = 13;
// Bytes of arena per pasted byte the reader may take: the byte itself, with room left for
// its code point and its share of a line in the worst case (paste_fits decides exactly).
constexpr uint64_t arena_bytes_per_paste_byte = 32;

// Calls `take` with each code point of the paste, line ends as 10.
template <typename Take>
void decode_paste(Text bytes, Take take) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data);
    size_t i = 0;
    while (i < bytes.length) {
        if (p[i] == carriage_return) {
            take(line_feed);
            i += i + 1 < bytes.length && p[i + 1] == line_feed ? 2 : 1;
            continue;
        }
        const Decoded d = decode_utf8(p + i, bytes.length - i);
        take(d.code_point);
        i += d.length;
    }
}

PasteSize size_of(Text bytes) {
    PasteSize size{0, 0};
    decode_paste(bytes, [&](uint32_t c) {
        size.code_points++;
        size.lines += c == line_feed;
    });
    return size;
}

} // namespace

uint64_t paste_limit_bytes() {
    const Heap& heap = editor_heap();
    return (heap.size - heap.used) / arena_bytes_per_paste_byte;
}

void insert_pasted(Editor& editor, Text bytes) {
    const PasteSize size = size_of(bytes);
    if (size.code_points == 0) return;
    Buffer& buffer = current_buffer(editor);
    if (!paste_fits(buffer, size)) return refuse_paste(editor);
    Vector<uint32_t> text;
    heap_grow(text, size.code_points);
    decode_paste(bytes, [&](uint32_t c) { text.data[text.length++] = c; });
    // Pasted text is never a command: a count or operator typed before it is dropped.
    editor.count = 0;
    editor.pending = Pending::None;
    if (editor.mode == Mode::Visual) editor.mode = Mode::Normal;
    insert_text(buffer, editor.cache, buffer.cursor_row, buffer.cursor_col, text.data, text.length);
    vector_free(text);
    if (editor.mode == Mode::Normal && buffer.cursor_col > 0) buffer.cursor_col--;
    clamp_cursor(buffer, editor.mode);
    buffer.want_col = display_width(buffer, buffer.cursor_row, buffer.cursor_col);
}
