// The motion table and the three word motions. Motions walk the text one character at a
// time, a base with its combining marks or a flag being one character, so the cursor never
// lands inside one. Word motions treat the end of every line as a line feed, so they cross
// lines the same way they cross blanks; an empty line stops w and b as if it were a word.
#include "editor/motions.h"

#include "editor/keys.h"
#include "editor/unicode.h"
#include "runtime/count_of.h"

namespace {

constexpr uint32_t line_feed = 10;
constexpr uint32_t first_alphabetic_word_char = 170; // below it only ASCII letters count
constexpr uint32_t first_numeric_word_char = 178;    // below it only ASCII digits count

// The code point at a position, the end of a line being its line feed.
uint32_t code_at(const Buffer& buffer, Position p) {
    const Vector<uint32_t>& line = line_points(buffer, p.row);
    return p.col < line.length ? line.data[p.col] : line_feed;
}

CharClass class_at(const Buffer& buffer, Position p) {
    return char_class(code_at(buffer, p));
}

// The column after the character at p, and the one where the character before p begins.
uint64_t next_col(const Buffer& buffer, Position p) {
    const Vector<uint32_t>& line = line_points(buffer, p.row);
    return character_end(line.data, line.length, p.col);
}

uint64_t previous_col(const Buffer& buffer, Position p) {
    const Vector<uint32_t>& line = line_points(buffer, p.row);
    return character_start(line.data, line.length, p.col - 1);
}

bool is_ascii_word(uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// ---------------------------------------------------------------------------------------
// The table

struct MotionInput {
    const Buffer& buffer;
    Position cursor;
    Count count;
    uint64_t page; // lines per page
};

uint64_t saturating_down(uint64_t row, uint64_t lines, uint64_t last) {
    return last - row > lines ? row + lines : last;
}

uint64_t saturating_up(uint64_t row, uint64_t lines) {
    return row > lines ? row - lines : 0;
}

MotionResult left(const MotionInput& in) {
    Position p = in.cursor;
    for (uint64_t i = 0; i < in.count.n && p.col > 0; i++) p.col = previous_col(in.buffer, p);
    return charwise_target(p, Reach::Exclusive);
}

// May reach one past the last character: an operator deletes up to the line's end there.
MotionResult right(const MotionInput& in) {
    return charwise_target(in.cursor.row,
                           columns_after(in.buffer, in.cursor.row, in.cursor.col, in.count.n),
                           Reach::Exclusive);
}

MotionResult line_start(const MotionInput& in) {
    return charwise_target(in.cursor.row, 0, Reach::Exclusive);
}

MotionResult first_non_blank_motion(const MotionInput& in) {
    return charwise_target(in.cursor.row, first_non_blank(in.buffer, in.cursor.row),
                           Reach::Exclusive);
}

MotionResult line_end(const MotionInput& in) {
    const uint64_t length = line_length(in.buffer, in.cursor.row);
    return charwise_target(in.cursor.row, length > 0 ? length - 1 : 0, Reach::Inclusive);
}

MotionResult word_forward(const MotionInput& in) {
    Position p = in.cursor;
    for (uint64_t i = 0; i < in.count.n; i++) {
        const Position next = word_forward_step(in.buffer, p);
        if (next.row == p.row && next.col == p.col) break; // the end of the text
        p = next;
    }
    return charwise_target(p, Reach::Exclusive);
}

MotionResult word_back(const MotionInput& in) {
    Position p = in.cursor;
    for (uint64_t i = 0; i < in.count.n && (p.row != 0 || p.col != 0); i++) {
        p = word_back_step(in.buffer, p);
    }
    return charwise_target(p, Reach::Exclusive);
}

MotionResult word_end(const MotionInput& in) {
    return charwise_target(e_steps(in.buffer, in.cursor, in.count.n), Reach::Inclusive);
}

MotionResult down(const MotionInput& in) {
    return linewise_target(in.buffer,
                           saturating_down(in.cursor.row, in.count.n, last_row(in.buffer)));
}

MotionResult up(const MotionInput& in) {
    return linewise_target(in.buffer, saturating_up(in.cursor.row, in.count.n));
}

MotionResult go_to_line(const MotionInput& in) {
    const uint64_t last = last_row(in.buffer);
    if (!in.count.given) return linewise_target(in.buffer, last);
    return linewise_target(in.buffer, in.count.n - 1 < last ? in.count.n - 1 : last);
}

// A count of pages can exceed the text many times over; the row saturates instead.
uint64_t page_lines(const MotionInput& in) {
    uint64_t lines;
    if (__builtin_mul_overflow(in.count.n, in.page, &lines)) return UINT64_MAX;
    return lines;
}

MotionResult page_up(const MotionInput& in) {
    return linewise_target(in.buffer, saturating_up(in.cursor.row, page_lines(in)));
}

MotionResult page_down(const MotionInput& in) {
    return linewise_target(in.buffer,
                           saturating_down(in.cursor.row, page_lines(in), last_row(in.buffer)));
}

struct MotionBinding {
    uint8_t key;
    MotionResult (*target)(const MotionInput& in);
};

constexpr MotionBinding motion_bindings[] = {
    {'h', left},
    {KeyBackspace, left},
    {KeyLeft, left},
    {'l', right},
    {' ', right},
    {KeyRight, right},
    {'0', line_start},
    {KeyHome, line_start},
    {'^', first_non_blank_motion},
    {'$', line_end},
    {KeyEnd, line_end},
    {'w', word_forward},
    {'b', word_back},
    {'e', word_end},
    {'j', down},
    {KeyDown, down},
    {'k', up},
    {KeyUp, up},
    {'G', go_to_line},
    {KeyPageUp, page_up},
    {KeyPageDown, page_down},
};
static_assert(count_of(motion_bindings) == 21);

} // namespace

MotionResult charwise_target(uint64_t row, uint64_t col, Reach reach) {
    return {true, row, col, false, reach == Reach::Inclusive};
}

MotionResult charwise_target(Position to, Reach reach) {
    return charwise_target(to.row, to.col, reach);
}

// Vertical motions aim at the remembered display column on the target line.
MotionResult linewise_target(const Buffer& buffer, uint64_t row) {
    return {true, row, column_at_display(buffer, row, buffer.want_col), true, false};
}

CharClass char_class(uint32_t c) {
    if (c == '\t' || c == line_feed || c == ' ') return CharClass::Blank;
    if (is_ascii_word(c)) return CharClass::Word;
    if (c >= first_alphabetic_word_char && is_alphabetic(c)) return CharClass::Word;
    if (c >= first_numeric_word_char && is_numeric(c)) return CharClass::Word;
    return CharClass::Other;
}

uint64_t columns_after(const Buffer& buffer, uint64_t row, uint64_t col, uint64_t n) {
    const Vector<uint32_t>& line = line_points(buffer, row);
    uint64_t c = col;
    for (uint64_t i = 0; i < n && c < line.length; i++) {
        c = character_end(line.data, line.length, c);
    }
    return c;
}

// ---------------------------------------------------------------------------------------
// Word steps

Position word_forward_step(const Buffer& buffer, Position from) {
    Position p = from;
    uint64_t length = line_length(buffer, p.row);
    const CharClass start = class_at(buffer, p);
    if (start != CharClass::Blank) {
        while (p.col < length && class_at(buffer, p) == start) p.col = next_col(buffer, p);
    }
    for (;;) {
        while (p.col < length) {
            if (class_at(buffer, p) != CharClass::Blank) return p;
            p.col = next_col(buffer, p);
        }
        if (p.row == last_row(buffer)) return {p.row, length};
        p = {p.row + 1, 0};
        length = line_length(buffer, p.row);
        if (length == 0) return p; // an empty line counts as a word
    }
}

Position word_back_step(const Buffer& buffer, Position from) {
    Position p = from;
    if (p.col > 0) {
        p.col = previous_col(buffer, p);
    } else if (p.row > 0) {
        p = {p.row - 1, line_length(buffer, p.row - 1)};
    } else {
        return {0, 0};
    }
    while (class_at(buffer, p) == CharClass::Blank) {
        if (p.col > 0) {
            p.col = previous_col(buffer, p);
            continue;
        }
        if (line_length(buffer, p.row) == 0) return p; // an empty line counts as a word
        if (p.row == 0) return {0, 0};
        p = {p.row - 1, line_length(buffer, p.row - 1)};
    }
    const CharClass found = class_at(buffer, p);
    while (p.col > 0) {
        const uint64_t before = previous_col(buffer, p);
        if (class_at(buffer, {p.row, before}) != found) break;
        p.col = before;
    }
    return p;
}

Position e_step(const Buffer& buffer, Position from) {
    Position p = from;
    uint64_t length = line_length(buffer, p.row);
    if (p.col < length) {
        p.col = next_col(buffer, p);
    } else if (p.row < last_row(buffer)) {
        p = {p.row + 1, 0};
        length = line_length(buffer, p.row);
    } else {
        return p;
    }
    for (;;) {
        if (p.col < length) {
            if (class_at(buffer, p) != CharClass::Blank) break;
            p.col = next_col(buffer, p);
            continue;
        }
        if (p.row == last_row(buffer)) return {p.row, length};
        p = {p.row + 1, 0};
        length = line_length(buffer, p.row);
    }
    const CharClass found = class_at(buffer, p);
    for (;;) {
        const uint64_t next = next_col(buffer, p);
        if (next >= length || class_at(buffer, {p.row, next}) != found) break;
        p.col = next;
    }
    return p;
}

Position e_steps(const Buffer& buffer, Position from, uint64_t n) {
    Position p = from;
    for (uint64_t i = 0; i < n; i++) {
        const Position next = e_step(buffer, p);
        if (next.row == p.row && next.col == p.col) break; // the end of the text
        p = next;
    }
    return p;
}

// ---------------------------------------------------------------------------------------
// The motion of a key

MotionResult motion(const Buffer& buffer, uint64_t rows, uint8_t key, Count count) {
    const MotionInput in = {
        buffer, {buffer.cursor_row, buffer.cursor_col}, count, rows > 1 ? rows - 1 : 1};
    for (const MotionBinding& binding : motion_bindings) {
        if (binding.key == key) return binding.target(in);
    }
    return MotionResult{};
}
