// The key handling of the current mode: Normal, Insert or Visual.
#pragma once

#include <stdint.h>

#include "editor/keys.h"

struct Editor;

// One key for Normal, Insert or Visual mode, whichever is current.
void mode_key(Editor& editor, uint8_t key);
