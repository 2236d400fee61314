// The editor's arena: the fixed memory its heap works in, reserved in the executable as
// zeroed static data and never enlarged.
#pragma once

#include <stddef.h>

// The largest file the editor loads needs up to 22.5 MiB of arena once shown and edited
// when it is 1.5 MiB of line feeds or one 1.5 MiB line, and about 45 MiB when it is 786432
// lines of one character (a handle, a 32-byte record and a 16-byte block each). 64 MiB
// holds every shape with its bounded undo history.
inline constexpr size_t editor_arena_bytes = 67108864;
