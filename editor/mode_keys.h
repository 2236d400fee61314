// The key handling of the current mode, and the bytes that are not keys at all: a
// character outside ASCII arrives as a lead byte and continuation bytes, and the
// continuation bytes share their values with the special keys (0x86 is Delete).
#pragma once

#include <stdint.h>

#include "editor/keys.h"

struct Editor;

// How many continuation bytes of a character are still to come.
struct CharacterBytes {
    uint8_t left = 0;
};

// True when the event is a continuation byte of a character whose lead byte came before:
// it belongs to that character and must not act as a key. Any other event is left alone.
bool continues_character(CharacterBytes& bytes, KeyEvent event);

// One key for Normal, Insert or Visual mode, whichever is current.
void mode_key(Editor& editor, uint8_t key);
