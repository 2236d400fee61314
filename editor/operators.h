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

// d, c or y from the cursor to a charwise motion's target, in whichever order they come;
// false when it was refused for want of memory, with nothing changed. A Visual selection's
// inclusive end on a line's end takes the line break; a motion's never does.
enum class Selection : uint8_t { Motion, Visual };
bool apply_operator(Editor& editor, Operator op, MotionResult target,
                    Selection selection = Selection::Motion);
// d, c or y on lines first to last (inclusive); false when it was refused for want of
// memory, with nothing changed (so are shift_lines and join_lines).
bool linewise_operator(Editor& editor, Operator op, uint64_t first, uint64_t last);

// Whether the text fits in the heap beside the next frame, pasted at the cursor.
bool room_to_paste_text(const Buffer& buffer, const Vector<uint32_t>& text);
// The message of a paste refused for want of memory.
void refuse_paste(Editor& editor);

enum class PastePlace : uint8_t { After, Before };
// The register's text, n copies, after or before the cursor (or its line).
void paste(Editor& editor, PastePlace place, uint64_t n);

enum class OpenPlace : uint8_t { Below, Above };
// A new line with the cursor line's indentation, and Insert mode on it.
void open_line(Editor& editor, OpenPlace place);

// > and <: the indentation of lines first to last (inclusive) made one tab stop wider or
// narrower, `times` over, and written again as tabs then blanks. Empty lines stay empty.
enum class ShiftWay : uint8_t { Right, Left };
bool shift_lines(Editor& editor, ShiftWay way, uint64_t first, uint64_t last, uint64_t times);

// J: lines first to last joined into one. Each joined line loses its leading blanks and is
// put after one blank (two after a sentence's end, none before ")" or after a blank).
bool join_lines(Editor& editor, uint64_t first, uint64_t last);

// r: n characters from the cursor each replaced by `c`, or, for Enter, all of them by one
// line break with the line's indentation after it. Nothing changes when the line has fewer.
void replace_characters(Editor& editor, uint32_t c, uint64_t n);
