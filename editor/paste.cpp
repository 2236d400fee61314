// Inserting a paste: the bytes are decoded once into code points and put in with one
// insert_text, so a paste is one change, and the undo step around it one step.
#include "editor/paste.h"

#include "editor/editor_state.h"
#include "editor/operators.h"
#include "editor/room.h"
#include "editor/text_file.h"
#include "editor/utf8.h"

namespace {

constexpr uint32_t line_feed = 10;
constexpr uint8_t carriage_return = 13;
// Bytes of arena per pasted byte the reader may take: the byte itself, with room left for
// its code point and its share of a line in the worst case (the room check decides).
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

// Code points of the paste.
uint64_t size_of(Text bytes) {
    uint64_t count = 0;
    decode_paste(bytes, [&](uint32_t) { count++; });
    return count;
}

} // namespace

uint64_t paste_limit_bytes() {
    const Heap& heap = program_heap();
    const uint64_t free = heap.size - heap.used;
    return free > frame_room_bytes ? (free - frame_room_bytes) / arena_bytes_per_paste_byte : 0;
}

void insert_pasted(Editor& editor, Text bytes) {
    const uint64_t count = size_of(bytes);
    if (count == 0) return;
    Buffer& buffer = current_buffer(editor);
    HeapNeed need;
    need_code_points(need, count);
    if (!has_room(need)) return refuse_paste(editor);
    Vector<uint32_t> text;
    heap_grow(text, count);
    decode_paste(bytes, [&](uint32_t c) { text.data[text.length++] = c; });
    if (!room_to_paste_text(buffer, text)) {
        vector_free(text);
        return refuse_paste(editor);
    }
    if (!has_file_room(editor.message, buffer, text_saved_bytes(buffer, text.data, text.length))) {
        return vector_free(text);
    }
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
