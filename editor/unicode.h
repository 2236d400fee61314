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
