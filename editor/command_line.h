// The command line typed in the status row after ":", "/" or "?": its editing keys, the
// search it starts and the commands it runs (saving, quitting, the buffer list, the colour
// and match switches, the help box).
#pragma once

#include <stdint.h>

#include "runtime/text.h"

struct Editor;

// Opens the command line with that prompt and an empty text.
void open_command_line(Editor& editor, uint8_t prompt);
// One key while the command line is open.
void command_line_key(Editor& editor, uint8_t key);
// Pasted text while the command line is open: its first line is added as if typed (what
// cannot be typed into the command line is left out), and it never runs the command.
void command_line_paste(Editor& editor, Text pasted);
// Runs a ":" command: a word, then after the first blank an argument.
void run_command(Editor& editor, Text text);
