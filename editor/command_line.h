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
// Runs a ":" command: a word, then after the first blank an argument.
void run_command(Editor& editor, Text text);
