// UTF-8 (RFC 3629) between file bytes and the code points of lines: decoding with
// replacement characters (runtime/text.h), as files are read, and encoding, as they are
// written and drawn.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/text.h"

// The bytes a code point takes in UTF-8.
size_t utf8_length(uint32_t code_point);

// Writes the code point's utf8_length bytes at `out` and returns the position after them.
uint8_t* encode_utf8(uint32_t code_point, uint8_t* out);
