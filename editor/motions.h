// Motions: where a key moves the cursor, as pure functions of the buffer, its cursor and
// a count. Normal mode moves the cursor to the target or hands it to an operator; Visual
// and Insert mode use the same table for their cursor keys.
#pragma once

#include <stdint.h>

#include "editor/buffer.h"

// The number typed before a command: n is at least 1; `given` tells whether one was typed.
struct Count {
    uint64_t n;
    bool given;
};

// Where a motion goes and how an operator treats the range up to there. A linewise motion
// takes whole lines; a charwise one is exclusive of its target unless `inclusive`.
struct MotionResult {
    bool is_motion; // false: the key is not a motion, and nothing else is set
    uint64_t row;
    uint64_t col;
    bool linewise;
    bool inclusive;
};

// Whether a charwise motion's range takes the character at its target.
enum class Reach : uint8_t { Exclusive, Inclusive };
MotionResult charwise_target(uint64_t row, uint64_t col, Reach reach);
MotionResult charwise_target(Position to, Reach reach);
// A linewise target on the row, at the column of the remembered display column.
MotionResult linewise_target(const Buffer& buffer, uint64_t row);

// The column n characters after col on the row (a base with its combining marks, or a flag,
// being one character), at most the line's length: where l and x reach.
uint64_t columns_after(const Buffer& buffer, uint64_t row, uint64_t col, uint64_t n);

// The classes that word motions tell apart; a line's end counts as a line feed (blank).
enum class CharClass : uint8_t { Blank, Word, Other };
CharClass char_class(uint32_t code_point);

// One step of each word motion from a position; each stops at the edges of the text.
Position word_forward_step(const Buffer& buffer, Position from);
Position word_back_step(const Buffer& buffer, Position from);
Position e_step(const Buffer& buffer, Position from);
// n steps of e_step: the end of the nth word from `from`.
Position e_steps(const Buffer& buffer, Position from, uint64_t n);
// Where w takes an operator: as n word steps, except that the last one stops at the end of
// its line instead of going on to the next line's first word, and an empty line it starts
// on reaches the next line (so that dw deletes up to the line's end and never joins).
Position word_forward_for_operator(const Buffer& buffer, Position from, uint64_t n);
// Whether the position holds the last character of a word (or of a run of other
// characters): the next one is of another class or the line ends.
bool at_word_end(const Buffer& buffer, Position p);

// Where a jump to a line lands: its first non-blank, or its last character when it holds
// only blanks.
uint64_t line_landing(const Buffer& buffer, uint64_t row);

// The motion bound to `key` from the buffer's cursor; `rows` is the console's height, which
// sets the length of a page.
MotionResult motion(const Buffer& buffer, uint64_t rows, uint8_t key, Count count);

// ---------------------------------------------------------------------------------------
// Motions that take a second key or search the text

// f, t, F and T: to (f, F) or next to (t, T) the nth `target` on the cursor line, forward
// (f, t) or back (F, T). Not a motion when the line has fewer. `again` is for ; and , which
// step past a target right next to the cursor for t and T, so they do not stand still.
MotionResult find_motion(const Buffer& buffer, uint8_t kind, uint32_t target, Count count,
                         bool again);
// The kind that , uses for the last f, t, F or T: the same search the other way.
uint8_t reversed_find(uint8_t kind);

// %: without a count, the bracket that matches the first of ( ) [ ] { } at or after the
// cursor on its line, inclusive; with a count n, line n percent of the way down, linewise.
MotionResult match_pair_motion(const Buffer& buffer, Count count);

// A text object (iw aw i" a" i( a( ...): the range the operator takes, from start up to
// end (exclusive), or `found` false. `which` is i or a, `key` the object's key.
struct ObjectRange {
    bool found;
    Position start;
    Position end;
};
ObjectRange text_object(const Buffer& buffer, uint8_t which, uint32_t key, Count count);
