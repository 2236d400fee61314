// The commands that change text or fill the register: an operator over a motion's range,
// an operator over whole lines, pasting and opening a line. Normal mode and Visual mode
// both end here; every change goes through the buffer's edit primitives.
#pragma once

#include <stdint.h>

#include "editor/mode.h"
#include "editor/motions.h"

struct Editor;

// The key that names an operator (d, c or y), and the operator a key names, if any.
uint8_t key_of_operator(Operator op);
bool operator_of_key(uint8_t key, Operator& op);

// d, c or y from the cursor to a charwise motion's target, in whichever order they come.
void apply_operator(Editor& editor, Operator op, MotionResult target);
// d, c or y on lines first to last (inclusive).
void linewise_operator(Editor& editor, Operator op, uint64_t first, uint64_t last);

// Code points and lines a paste adds.
struct PasteSize {
    uint64_t code_points;
    uint64_t lines;
};
// Whether the arena's untouched room covers the worst case of inserting that much text.
bool paste_fits(const Buffer& buffer, const PasteSize& size);
// The message of a paste refused because it does not fit.
void refuse_paste(Editor& editor);

enum class PastePlace : uint8_t { After, Before };
// The register's text, n copies, after or before the cursor (or its line).
void paste(Editor& editor, PastePlace place, uint64_t n);

enum class OpenPlace : uint8_t { Below, Above };
// A new line with the cursor line's indentation, and Insert mode on it.
void open_line(Editor& editor, OpenPlace place);
