// The frame's room is asked for as one more block beside the command's own blocks. The
// program's heap is the editor's own, over the arena of editor/arena.cpp.
#include "editor/room.h"

#include "editor/message.h"

namespace {

RoomReleaser room_releaser = {nullptr, nullptr};

} // namespace

void set_room_releaser(RoomReleaser releaser) {
    room_releaser = releaser;
}

bool has_room(const HeapNeed& need) {
    HeapNeed with_frame = need;
    heap_need_add(with_frame, frame_room_bytes, heap_max_alignment_bytes);
    while (!heap_can_serve_in(program_heap(), with_frame)) {
        if (room_releaser.release == nullptr || !room_releaser.release(room_releaser.context)) {
            return false;
        }
    }
    return true;
}

void refuse(Vector<uint8_t>& message, Text what, Text name) {
    set_message(message, {"not enough memory to ", what, name});
}
