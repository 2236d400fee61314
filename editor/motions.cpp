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

// G lands on the line's first non-blank, as the other line jumps do, not in the column.
MotionResult go_to_line(const MotionInput& in) {
    const uint64_t last = last_row(in.buffer);
    const uint64_t row = !in.count.given ? last : in.count.n - 1 < last ? in.count.n - 1 : last;
    return {true, row, line_landing(in.buffer, row), true, false};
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

uint64_t line_landing(const Buffer& buffer, uint64_t row) {
    const Vector<uint32_t>& line = line_points(buffer, row);
    uint64_t i = 0;
    while (i < line.length && (line.data[i] == ' ' || line.data[i] == '\t')) i++;
    return i < line.length || i == 0 ? i : i - 1;
}

MotionResult motion(const Buffer& buffer, uint64_t rows, uint8_t key, Count count) {
    const MotionInput in = {
        buffer, {buffer.cursor_row, buffer.cursor_col}, count, rows > 1 ? rows - 1 : 1};
    for (const MotionBinding& binding : motion_bindings) {
        if (binding.key == key) return binding.target(in);
    }
    return MotionResult{};
}

Position word_forward_for_operator(const Buffer& buffer, Position from, uint64_t n) {
    Position p = from;
    // One place forward: 0 within the line, 2 onto its end, 1 onto the next line, -1 at
    // the end of the text (p unchanged).
    const auto step = [&buffer](Position& at) -> int {
        const uint64_t length = line_length(buffer, at.row);
        if (at.col < length) {
            at.col = next_col(buffer, at); // a letter with its marks, a flag, as one
            return at.col < length ? 0 : 2;
        }
        if (at.row == last_row(buffer)) return -1;
        at = {at.row + 1, 0};
        return 1;
    };
    for (uint64_t left = n; left-- > 0;) {
        const CharClass start = class_at(buffer, p);
        const bool last_line = p.row == last_row(buffer);
        int moved = step(p);
        if (moved == -1 || (moved >= 1 && last_line)) return p;
        if (moved >= 1 && left == 0) return p;
        if (start != CharClass::Blank) {
            while (class_at(buffer, p) == start) {
                moved = step(p);
                if (moved == -1 || (moved >= 1 && left == 0)) return p;
            }
        }
        while (class_at(buffer, p) == CharClass::Blank) {
            if (p.col == 0 && line_length(buffer, p.row) == 0) break; // an empty line is a word
            moved = step(p);
            if (moved == -1 || (moved >= 1 && left == 0)) return p;
        }
    }
    return p;
}

bool at_word_end(const Buffer& buffer, Position p) {
    if (p.col + 1 >= line_length(buffer, p.row)) return true;
    return class_at(buffer, {p.row, p.col + 1}) != class_at(buffer, p);
}

// ---------------------------------------------------------------------------------------
// f t F T

MotionResult find_motion(const Buffer& buffer, uint8_t kind, uint32_t target, Count count,
                         bool again) {
    const Vector<uint32_t>& line = line_points(buffer, buffer.cursor_row);
    const bool forward = kind == 'f' || kind == 't';
    const bool till = kind == 't' || kind == 'T';
    // Repeated, t and T look past a target right beside the cursor, or they would not move.
    bool stop = !(again && till && count.n == 1);
    uint64_t c = buffer.cursor_col;
    for (uint64_t i = 0; i < count.n; i++) {
        for (;;) {
            if (forward) {
                if (c + 1 >= line.length) return MotionResult{};
                c++;
            } else {
                if (c == 0) return MotionResult{};
                c--;
            }
            if (line.data[c] == target && stop) break;
            stop = true;
        }
    }
    if (till) c = forward ? c - 1 : c + 1;
    return charwise_target(buffer.cursor_row, c, forward ? Reach::Inclusive : Reach::Exclusive);
}

uint8_t reversed_find(uint8_t kind) {
    switch (kind) {
    case 'f':
        return 'F';
    case 'F':
        return 'f';
    case 't':
        return 'T';
    default:
        return 't';
    }
}

// ---------------------------------------------------------------------------------------
// Brackets

namespace {

constexpr uint32_t bracket_pairs[][2] = {{'(', ')'}, {'[', ']'}, {'{', '}'}, {'<', '>'}};
constexpr uint64_t percent_brackets = 3; // % pairs ( [ { only, not < >

// One place forward or back over the code points of the text, line ends skipped; false at
// the edge of the text.
bool next_place(const Buffer& buffer, Position& p, bool forward) {
    if (forward) {
        if (p.col + 1 < line_length(buffer, p.row)) {
            p.col++;
            return true;
        }
        for (uint64_t row = p.row + 1; row < buffer.lines.length; row++) {
            if (line_length(buffer, row) != 0) {
                p = {row, 0};
                return true;
            }
        }
        return false;
    }
    if (p.col > 0 && p.col <= line_length(buffer, p.row)) {
        p.col--;
        return true;
    }
    for (uint64_t row = p.row; row-- > 0;) {
        if (line_length(buffer, row) != 0) {
            p = {row, line_length(buffer, row) - 1};
            return true;
        }
    }
    return false;
}

// From `from` (not itself looked at), the first `wanted` not paired with an `other` met on
// the way; false when there is none.
bool unmatched(const Buffer& buffer, Position from, uint32_t wanted, uint32_t other, bool forward,
               Position& found) {
    Position p = from;
    uint64_t depth = 0;
    while (next_place(buffer, p, forward)) {
        const uint32_t c = code_at(buffer, p);
        if (c == other) {
            depth++;
        } else if (c == wanted) {
            if (depth == 0) {
                found = p;
                return true;
            }
            depth--;
        }
    }
    return false;
}

} // namespace

MotionResult match_pair_motion(const Buffer& buffer, Count count) {
    if (count.given) {
        if (count.n > 100) return MotionResult{};
        const uint64_t lines = buffer.lines.length;
        const uint64_t row = (count.n * lines + 99) / 100 - 1;
        return {true, row, line_landing(buffer, row), true, false};
    }
    const Vector<uint32_t>& line = line_points(buffer, buffer.cursor_row);
    for (uint64_t c = buffer.cursor_col; c < line.length; c++) {
        for (uint64_t k = 0; k < percent_brackets; k++) {
            const bool open = line.data[c] == bracket_pairs[k][0];
            if (!open && line.data[c] != bracket_pairs[k][1]) continue;
            Position found;
            if (!unmatched(buffer, {buffer.cursor_row, c}, bracket_pairs[k][open ? 1 : 0],
                           bracket_pairs[k][open ? 0 : 1], open, found)) {
                return MotionResult{};
            }
            return charwise_target(found, Reach::Inclusive);
        }
    }
    return MotionResult{};
}

// ---------------------------------------------------------------------------------------
// Text objects

namespace {

bool is_line_blank(uint32_t c) {
    return c == ' ' || c == '\t';
}

// Runs of one class on a line: iw and aw count them; aW and iW know only blanks and not.
struct LineRuns {
    const Vector<uint32_t>& line;
    bool big;

    CharClass at(uint64_t i) const {
        const CharClass c = char_class(line.data[i]);
        return big && c == CharClass::Other ? CharClass::Word : c;
    }
    bool blank(uint64_t i) const { return i < line.length && at(i) == CharClass::Blank; }
    uint64_t end(uint64_t i) const {
        const CharClass k = at(i);
        while (i < line.length && at(i) == k) i++;
        return i;
    }
    uint64_t start(uint64_t i) const {
        const CharClass k = at(i);
        while (i > 0 && at(i - 1) == k) i--;
        return i;
    }
};

ObjectRange on_row(uint64_t row, uint64_t start, uint64_t end) {
    return {true, {row, start}, {row, end}};
}

ObjectRange word_object(const Buffer& buffer, bool around, bool big, Count count) {
    const uint64_t row = buffer.cursor_row;
    const LineRuns runs = {line_points(buffer, row), big};
    const uint64_t length = runs.line.length;
    const uint64_t c = buffer.cursor_col;
    if (length == 0 && !around) return on_row(row, 0, 0); // nothing, so c then inserts
    if (c >= length) return ObjectRange{};
    uint64_t s = runs.start(c), e = c;
    if (!around) {
        for (uint64_t i = 0; i < count.n; i++) {
            if (e >= length) return ObjectRange{};
            e = runs.end(e);
        }
        return on_row(row, s, e);
    }
    if (runs.blank(c)) { // the blanks and the word after them
        for (uint64_t i = 0; i < count.n; i++) {
            if (e >= length) return ObjectRange{};
            e = runs.end(e);
            if (e >= length) return ObjectRange{}; // no word after the blanks on the line
            e = runs.end(e);
        }
        return on_row(row, s, e);
    }
    bool trailing = true; // the word and the blanks after it
    for (uint64_t i = 0; i < count.n; i++) {
        if (e >= length) return ObjectRange{};
        e = runs.end(e);
        if (runs.blank(e)) {
            e = runs.end(e);
        } else {
            trailing = false;
        }
    }
    // Without blanks after it the word takes those before it, but not the indentation.
    if (!trailing && s > 0 && runs.blank(s - 1)) {
        const uint64_t blanks = runs.start(s - 1);
        if (blanks > 0) s = blanks;
    }
    return on_row(row, s, e);
}

bool escaped(const Vector<uint32_t>& line, uint64_t i) {
    return i > 0 && line.data[i - 1] == '\\';
}

bool quote_at(const Vector<uint32_t>& line, uint64_t i, uint32_t quote) {
    return line.data[i] == quote && !escaped(line, i);
}

// The next quote from `from` on (inclusive), or the line's length.
uint64_t next_quote(const Vector<uint32_t>& line, uint64_t from, uint32_t quote) {
    for (uint64_t i = from; i < line.length; i++) {
        if (quote_at(line, i, quote)) return i;
    }
    return line.length;
}

// A quoted text is on one line. On a quote, the quotes are paired from the line's start;
// elsewhere it is the quotes either side of the cursor, or the first pair after it.
ObjectRange quote_object(const Buffer& buffer, bool around, uint32_t quote) {
    const uint64_t row = buffer.cursor_row;
    const Vector<uint32_t>& line = line_points(buffer, row);
    const uint64_t c = buffer.cursor_col;
    if (c >= line.length) return ObjectRange{};
    uint64_t open = line.length, close = line.length;
    if (quote_at(line, c, quote)) {
        uint64_t before = 0;
        for (uint64_t i = 0; i < c; i++) before += quote_at(line, i, quote) ? 1 : 0;
        if (before % 2 == 0) {
            open = c;
            close = next_quote(line, c + 1, quote);
        } else {
            close = c;
            for (uint64_t i = c; i-- > 0;) {
                if (quote_at(line, i, quote)) {
                    open = i;
                    break;
                }
            }
        }
    } else {
        for (uint64_t i = c; i-- > 0;) {
            if (quote_at(line, i, quote)) {
                open = i;
                break;
            }
        }
        if (open < line.length) {
            close = next_quote(line, c + 1, quote);
        } else {
            open = next_quote(line, c + 1, quote);
            if (open < line.length) close = next_quote(line, open + 1, quote);
        }
    }
    if (open >= line.length || close >= line.length) return ObjectRange{};
    if (!around) return on_row(row, open + 1, close);
    const LineRuns runs = {line, false};
    uint64_t s = open, e = close + 1;
    if (runs.blank(e)) {
        e = runs.end(e);
    } else if (s > 0 && runs.blank(s - 1)) {
        s = runs.start(s - 1);
    }
    return on_row(row, s, e);
}

bool only_blanks_before(const Buffer& buffer, Position p) {
    const Vector<uint32_t>& line = line_points(buffer, p.row);
    for (uint64_t i = 0; i < p.col; i++) {
        if (!is_line_blank(line.data[i])) return false;
    }
    return true;
}

// The nth pair of brackets around the cursor (a bracket under it counts as around it).
ObjectRange bracket_object(const Buffer& buffer, bool around, uint64_t pair, Count count) {
    const uint32_t open_char = bracket_pairs[pair][0], close_char = bracket_pairs[pair][1];
    const Position cursor = {buffer.cursor_row, buffer.cursor_col};
    Position open = cursor;
    const uint32_t under = code_at(buffer, cursor);
    bool found = under == open_char;
    if (!found) {
        // On a closing bracket the search starts from it, so it is not taken as nested.
        found = unmatched(buffer, cursor, open_char, close_char, false, open);
    }
    for (uint64_t i = 1; found && i < count.n; i++) {
        found = unmatched(buffer, open, open_char, close_char, false, open);
    }
    // Outside any pair, the next pair after the cursor is taken, unless a closing bracket
    // comes first.
    for (Position p = cursor; !found && count.n == 1 && next_place(buffer, p, true);) {
        const uint32_t c = code_at(buffer, p);
        if (c == close_char) break;
        if (c != open_char) continue;
        open = p;
        found = true;
    }
    Position close;
    if (!found || !unmatched(buffer, open, close_char, open_char, true, close)) {
        return ObjectRange{};
    }
    if (around) return {true, open, {close.row, close.col + 1}};
    // Inside: a bracket that ends its line starts the text on the next line, and a
    // closing bracket after only blanks ends it with the line before.
    Position start = {open.row, open.col + 1};
    if (start.col >= line_length(buffer, open.row) && open.row < close.row) {
        start = {open.row + 1, 0};
    }
    Position end = close;
    if (close.row > start.row && only_blanks_before(buffer, close)) end = {close.row, 0};
    if (position_before(end, start)) end = start;
    return {true, start, end};
}

struct ObjectKey {
    uint32_t key;
    uint64_t pair;
};

constexpr ObjectKey bracket_keys[] = {
    {'(', 0}, {')', 0}, {'b', 0}, {'[', 1}, {']', 1},
    {'{', 2}, {'}', 2}, {'B', 2}, {'<', 3}, {'>', 3},
};

} // namespace

ObjectRange text_object(const Buffer& buffer, uint8_t which, uint32_t key, Count count) {
    const bool around = which == 'a';
    if (key == 'w' || key == 'W') return word_object(buffer, around, key == 'W', count);
    if (key == '"' || key == '\'' || key == '`') return quote_object(buffer, around, key);
    for (const ObjectKey& entry : bracket_keys) {
        if (entry.key == key) return bracket_object(buffer, around, entry.pair, count);
    }
    return ObjectRange{};
}
