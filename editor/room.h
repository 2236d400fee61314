// Room for a command: what it is about to ask of the heap, gathered and checked before it
// changes anything, so that a command either completes or is refused as a whole. A refused
// command leaves the text, the cursor, the register and the history as they were and says
// "not enough memory to " and what it was.
#pragma once

#include <stdint.h>

#include "runtime/heap.h"
#include "runtime/text.h"

// Kept free beside every command for what follows it unchecked: the next frame, the
// highlight cache reaching the screen, messages and the command line.
inline constexpr uint64_t frame_room_bytes = 4 * 1048576;

// Whether the heap can serve the need with the frame's room beside it. When it cannot,
// the releaser (if one is set) gives up old undo steps, one at a time, until it can or
// there is nothing left to give up: old history never stands in the way of a change.
bool has_room(const HeapNeed& need);

// Frees some memory that nothing needs; false when there is nothing left to free.
struct RoomReleaser {
    bool (*release)(void* context);
    void* context;
};
void set_room_releaser(RoomReleaser releaser);
// The message becomes "not enough memory to " + what (+ the name of what, if any).
void refuse(Vector<uint8_t>& message, Text what, Text name = Text());
