// The Unicode properties the editor asks about: Alphabetic, Numeric (general categories
// Nd, Nl and No) and Uppercase, which tell words from the rest, and the cells a terminal
// draws a character in, looked up in the generated range tables of editor/unicode_tables.h
// and editor/width_tables.h.
#pragma once

#include <stdint.h>

bool is_alphabetic(uint32_t code_point);
bool is_numeric(uint32_t code_point);
bool is_uppercase(uint32_t code_point);

// Cells a terminal gives the code point: 2 for East Asian wide and fullwidth characters and
// emoji shown as emoji, 0 for combining marks and invisible format characters (the
// zero-width joiner, the variation selectors), 1 for everything else. Tabs and control
// characters are the caller's: they are drawn as blanks and "?".
uint32_t code_point_width(uint32_t code_point);
// Zero-width code points without a glyph of their own (default-ignorable: format
// characters, variation selectors). Terminals disagree on whether they take a cell or
// change the one before them, so they are never drawn.
bool is_invisible(uint32_t code_point);

// ---------------------------------------------------------------------------------------
// Characters as the user sees them

// A code point that joins the character before it: a combining mark or another zero-width
// extender (the joiners, the variation selectors). The invisible breaks (soft hyphen,
// zero-width space, word joiner, byte order mark) stand alone.
bool extends_character(uint32_t code_point);
bool is_regional_indicator(uint32_t code_point);

// A user-perceived character is a base code point with the extenders after it, or a pair
// of regional indicators (a flag) with its extenders. Both functions take the code points
// of one line; a position at or past the end is its own answer.
// The position after the character that begins at `col`.
uint64_t character_end(const uint32_t* points, uint64_t length, uint64_t col);
// The position where the character holding `col` begins.
uint64_t character_start(const uint32_t* points, uint64_t length, uint64_t col);

// The cells of a line, code point by code point: code_point_width, except that the second
// regional indicator of a pair joins the first, so a flag takes two cells, not four.
struct CellWalk {
    bool regional_open = false; // the last code point began a pair of regional indicators
};
uint32_t walk_cells(CellWalk& walk, uint32_t code_point);
