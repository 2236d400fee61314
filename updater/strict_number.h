// The updater's one rule for unsigned numbers in release files and server answers: an
// optional single "+", one or more ASCII digits and nothing else, within a given width.
#pragma once

#include <stdint.h>

#include "runtime/text.h"

// Parses the whole text; false for any other form or a value above `max_value`.
bool parse_strict_unsigned(Text text, uint64_t max_value, uint64_t& value);
