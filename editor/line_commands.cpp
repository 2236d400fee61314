// Line addresses and substitution. The pattern of s is matched literally, code point by
// code point, as the search matches it: no character in it is special. In the replacement
// "&" stands for the matched text, and a backslash takes the next character as it is (so
// "\&", "\\" and the delimiter can be written). The flag g replaces every match on a line
// instead of the first. The whole substitution is one step to undo.
#include "editor/line_commands.h"

#include "editor/editor_state.h"
#include "editor/message.h"
#include "editor/motions.h"
#include "editor/room.h"
#include "editor/utf8.h"
#include "runtime/count_of.h"

namespace {

enum class LineMessage : uint8_t { NotFound, NoPattern, BadRange };

constexpr Text line_messages[] = {
    "not found: ",                   // NotFound, before the pattern
    "no search yet: / or ?",         // NoPattern
    "no such lines in this file: :", // BadRange, before the command
};
static_assert(count_of(line_messages) == count_through(LineMessage::BadRange));

Text text_for(LineMessage message) {
    return line_messages[static_cast<size_t>(message)];
}

// A reader over the command's bytes.
struct Cursor {
    Text text;
    size_t at = 0;

    bool done() const { return at >= text.length; }
    uint8_t peek() const { return done() ? 0 : text.byte(at); }
};

bool is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// One address: a number (1-based; 0 counts as 1), "." for the cursor line or "$" for the
// last; false when there is none. Rows are 0-based; a number past the end is kept as it is
// and limited by the caller.
bool address(Cursor& in, const Buffer& buffer, uint64_t& row) {
    const uint8_t c = in.peek();
    if (c == '.') {
        in.at++;
        row = buffer.cursor_row;
        return true;
    }
    if (c == '$') {
        in.at++;
        row = last_row(buffer);
        return true;
    }
    if (!is_digit(c)) return false;
    uint64_t n = 0;
    while (is_digit(in.peek())) {
        const uint64_t next = n * 10 + (in.peek() - '0');
        n = next < n || next > UINT64_MAX / 20 ? UINT64_MAX / 20 : next; // saturates
        in.at++;
    }
    row = n == 0 ? 0 : n - 1;
    return true;
}

struct Range {
    bool given;
    uint64_t first;
    uint64_t last;
};

Range range(Cursor& in, const Buffer& buffer) {
    if (in.peek() == '%') {
        in.at++;
        return {true, 0, last_row(buffer)};
    }
    Range r = {false, buffer.cursor_row, buffer.cursor_row};
    if (!address(in, buffer, r.first)) return r;
    r.given = true;
    r.last = r.first;
    if (in.peek() == ',') {
        in.at++;
        if (!address(in, buffer, r.last)) r.last = buffer.cursor_row;
    }
    return r;
}

void go_to_line(Editor& editor, uint64_t row) {
    Buffer& buffer = current_buffer(editor);
    const uint64_t target = row < last_row(buffer) ? row : last_row(buffer);
    set_cursor(buffer, editor.mode, target, line_landing(buffer, target), WantColumn::Update);
}

// ---------------------------------------------------------------------------------------
// s/pattern/replacement/flags

struct Substitution {
    Vector<uint32_t> pattern;
    Vector<uint32_t> replacement; // with `ampersand` marking each & that is the match
    Vector<uint8_t> ampersand;
    bool every = false; // the flag g
};

void substitution_free(Substitution& s) {
    vector_free(s.pattern);
    vector_free(s.replacement);
    vector_free(s.ampersand);
}

// The code points up to the delimiter (or the end); a backslash takes the next character
// as it is. `marks` (for the replacement) gets 1 for each unescaped &.
void read_part(Cursor& in, uint8_t delimiter, Vector<uint32_t>& out, Vector<uint8_t>* marks) {
    while (!in.done() && in.peek() != delimiter) {
        bool escaped = false;
        if (in.peek() == '\\' && in.at + 1 < in.text.length) {
            escaped = true;
            in.at++;
        }
        const Decoded d = decode_utf8(reinterpret_cast<const uint8_t*>(in.text.data) + in.at,
                                      in.text.length - in.at);
        in.at += d.length;
        vector_push(out, d.code_point);
        if (marks) vector_push(*marks, static_cast<uint8_t>(!escaped && d.code_point == '&'));
    }
    if (!in.done()) in.at++; // the delimiter
}

bool parse_substitution(Cursor& in, Substitution& s) {
    const uint8_t delimiter = in.peek();
    const bool letter = (delimiter | 0x20) >= 'a' && (delimiter | 0x20) <= 'z';
    if (in.done() || letter || is_digit(delimiter) || delimiter == ' ' || delimiter == '\\' ||
        delimiter == '"' || delimiter == '|' || delimiter >= 0x80) {
        return false;
    }
    in.at++;
    read_part(in, delimiter, s.pattern, nullptr);
    read_part(in, delimiter, s.replacement, &s.ampersand);
    while (!in.done()) {
        if (in.peek() != 'g') return false;
        s.every = true;
        in.at++;
    }
    return true;
}

bool matches_at(const Vector<uint32_t>& line, uint64_t col, const Vector<uint32_t>& pattern) {
    if (line.length - col < pattern.length) return false;
    for (uint64_t k = 0; k < pattern.length; k++) {
        if (line.data[col + k] != pattern.data[k]) return false;
    }
    return true;
}

// The line with its matches replaced, or only the count of them (out null); matches do
// not overlap and an empty line's text is never matched by a non-empty pattern.
uint64_t substitute_line(const Vector<uint32_t>& line, const Substitution& s,
                         Vector<uint32_t>* out) {
    uint64_t count = 0;
    uint64_t col = 0;
    while (col < line.length) {
        if (!matches_at(line, col, s.pattern) || (count > 0 && !s.every)) {
            if (out) out->data[out->length++] = line.data[col];
            col++;
            continue;
        }
        count++;
        for (uint64_t i = 0; out && i < s.replacement.length; i++) {
            if (s.ampersand.data[i]) {
                for (const uint32_t c : s.pattern) out->data[out->length++] = c;
            } else {
                out->data[out->length++] = s.replacement.data[i];
            }
        }
        col += s.pattern.length;
    }
    return count;
}

uint64_t replaced_length(uint64_t length, uint64_t matches, const Substitution& s) {
    uint64_t per = 0; // the code points one replacement writes
    for (uint64_t i = 0; i < s.replacement.length; i++) {
        per += s.ampersand.data[i] ? s.pattern.length : 1;
    }
    return length - matches * s.pattern.length + matches * per;
}

void show_pattern(Editor& editor, LineMessage message, const Vector<uint32_t>& pattern) {
    set_message(editor.message, {text_for(message)});
    for (const uint32_t c : pattern) {
        uint8_t bytes[4];
        const size_t length = static_cast<size_t>(encode_utf8(c, bytes) - bytes);
        append_message(editor.message, {text_of(bytes, length)});
    }
}

void substitute(Editor& editor, Range lines, Substitution& s) {
    Buffer& buffer = current_buffer(editor);
    if (s.pattern.length == 0) { // the last search's pattern
        if (editor.search_pattern.length == 0) {
            return set_message(editor.message, {text_for(LineMessage::NoPattern)});
        }
        for (const uint32_t c : editor.search_pattern) vector_push(s.pattern, c);
    } else {
        editor.search_pattern.length = 0; // it becomes the pattern that n and N repeat
        for (const uint32_t c : s.pattern) vector_push(editor.search_pattern, c);
    }
    HeapNeed need;
    uint64_t last_changed = UINT64_MAX;
    for (uint64_t row = lines.first; row <= lines.last; row++) {
        const uint64_t matches = substitute_line(line_points(buffer, row), s, nullptr);
        if (matches == 0) continue;
        const uint64_t length = replaced_length(line_length(buffer, row), matches, s);
        need_code_points(need, length);
        need_line_edit(need, buffer, row, length);
        need_stretch(need, buffer, 1);
        last_changed = row;
    }
    if (last_changed == UINT64_MAX) return show_pattern(editor, LineMessage::NotFound, s.pattern);
    if (!has_room(need)) return refuse(editor.message, "substitute");
    // Command-line commands are outside the steps the main loop records: this one opens
    // and ends its own, so that u takes back the whole substitution.
    take_snapshot(buffer.history, {buffer.cursor_row, buffer.cursor_col, buffer.change_id});
    for (uint64_t row = lines.first; row <= lines.last; row++) {
        const Vector<uint32_t>& old = line_points(buffer, row);
        const uint64_t matches = substitute_line(old, s, nullptr);
        if (matches == 0) continue;
        Vector<uint32_t> text;
        const uint64_t length = replaced_length(old.length, matches, s);
        if (length != 0) heap_grow(text, length);
        (void)substitute_line(old, s, &text);
        Line& line = line_for_write(buffer, editor.cache, row);
        vector_free(line.code_points);
        line.code_points = text;
    }
    bump_change(buffer);
    finish_step(buffer.history, buffer.change_id, buffer.lines.length);
    go_to_line(editor, last_changed);
}

} // namespace

bool run_line_command(Editor& editor, Text command) {
    Buffer& buffer = current_buffer(editor);
    Cursor in = {command};
    const Range lines = range(in, buffer);
    if (in.done()) {
        if (!lines.given) return false;
        go_to_line(editor, lines.last);
        return true;
    }
    if (in.peek() != 's') return false;
    Cursor after = in;
    after.at++;
    Substitution s;
    if (!parse_substitution(after, s)) {
        substitution_free(s);
        return false;
    }
    if (lines.first > lines.last || lines.last > last_row(buffer)) {
        set_message(editor.message, {text_for(LineMessage::BadRange), command});
    } else {
        substitute(editor, lines, s);
    }
    substitution_free(s);
    return true;
}
