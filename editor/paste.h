// Text the terminal pasted (a bracketed paste): put into the buffer at the cursor exactly
// as it came, in every mode, so that pasted code is never taken for commands and never
// gains the auto-indent that Enter adds in Insert mode.
#pragma once

#include <stdint.h>

#include "runtime/text.h"

struct Editor;

// The most bytes a paste may take while it is read: a share of the arena's untouched room,
// so that the bytes, their code points and the lines they make fit together.
uint64_t paste_limit_bytes();

// Inserts the pasted UTF-8 bytes at the cursor. Invalid sequences become U+FFFD, as when a
// file is loaded; a carriage return, alone or before a line feed, is a line break, as
// terminals send pasted line ends. Insert mode keeps its mode and the cursor after the
// text; Normal and Visual mode end in Normal mode on the last pasted character. A paste
// that does not fit in the arena is refused whole with the paste message.
void insert_pasted(Editor& editor, Text bytes);
