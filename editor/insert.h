// Insert mode: typed text goes into the buffer until Esc. Enter keeps the indentation the
// cursor stands in, Backspace and Delete join lines at their ends, and the cursor keys
// move without leaving the mode.
#pragma once

#include <stdint.h>

struct Editor;

void insert_key(Editor& editor, uint8_t key);
