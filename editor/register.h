// The register: the one store that d, c and y fill and p and P read, shared by every
// buffer for the whole run. It holds copies of the text, never line handles, so later
// edits and undo cannot reach what it holds.
#pragma once

#include <stdint.h>

#include "editor/buffer.h"
#include "runtime/heap.h"

enum class RegisterKind : uint8_t { Empty, Charwise, Linewise };

struct Register {
    RegisterKind kind = RegisterKind::Empty;
    Vector<uint32_t> text;          // Charwise: code points, line feeds included
    Vector<Vector<uint32_t>> lines; // Linewise: one copy per line, without line ends
};

void register_free(Register& reg);
// The register takes over `text` as its charwise content.
void register_set_charwise(Register& reg, Vector<uint32_t> text);
// The register becomes copies of lines first to last (inclusive).
void register_set_lines(Register& reg, const Buffer& buffer, uint64_t first, uint64_t last);
