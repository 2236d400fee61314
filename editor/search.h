// Search: the pattern typed after "/" or "?" found again and again with n and N, wrapping
// around the ends of the buffer. The pattern is plain text, matched code point for code
// point and case-sensitively, and a match never spans lines.
#pragma once

#include <stdint.h>

struct Editor;

// Whether a search goes the way of the last "/" or "?" (Enter, n) or the other way (N).
enum class SearchDirection : uint8_t { Same, Opposite };

// Moves the cursor to the n-th match from it; a failure is only a message.
void search(Editor& editor, SearchDirection direction, uint64_t n);
