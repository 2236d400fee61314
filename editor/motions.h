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

// The motion bound to `key` from the buffer's cursor; `rows` is the console's height, which
// sets the length of a page.
MotionResult motion(const Buffer& buffer, uint64_t rows, uint8_t key, Count count);
