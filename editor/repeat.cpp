// Recording the last change. Only the keys are kept, never positions, so a replay works
// wherever the cursor is, as the command would.
#include "editor/repeat.h"

#include "editor/editor_state.h"

namespace {

// Keys that start no change to repeat: moving through the history, "." and the command
// line, Visual mode (its operators act on a selection, not on a motion that can be typed
// again).
bool never_repeats(uint32_t key) {
    return key == 'u' || key == KeyCtrlR || key == '.' || key == ':' || key == '/' || key == '?' ||
           key == 'v' || key == 'V';
}

// A key that the heap has no room to record ends the recording: the change is then not
// repeatable, and nothing else is lost.
void push_key(Repeat& repeat, uint32_t key) {
    if (repeat.recording.length == repeat.recording.capacity &&
        !heap_try_grow(repeat.recording, repeat.recording.length + 8)) {
        repeat.recording_on = false;
        return;
    }
    repeat.recording.data[repeat.recording.length++] = key;
}

// A typed character outside ASCII arrives as KeyCharacter with its code point beside it:
// the recording keeps the code point, marked, so the replay types the same character.
uint32_t recorded_key(const Editor& editor, uint32_t key) {
    if (key != KeyCharacter) return key;
    return repeat_character_mark | editor.key_character;
}

} // namespace

void repeat_begin(Editor& editor, uint32_t key, uint64_t count) {
    Repeat& repeat = editor.repeat;
    repeat.recording.length = 0;
    repeat.recording_on = !never_repeats(key);
    if (!repeat.recording_on) return;
    repeat.recording_count = count;
    repeat.recording_change = current_buffer(editor).change_id;
    push_key(repeat, recorded_key(editor, key));
}

void repeat_add(Editor& editor, uint32_t key, uint64_t count) {
    Repeat& repeat = editor.repeat;
    if (!repeat.recording_on) return;
    if (count != 0) repeat.recording_count = count;
    push_key(repeat, recorded_key(editor, key));
}

void repeat_end(Editor& editor) {
    Repeat& repeat = editor.repeat;
    if (!repeat.recording_on) return;
    repeat.recording_on = false;
    if (current_buffer(editor).change_id == repeat.recording_change) return;
    const Vector<uint32_t> kept = repeat.keys;
    repeat.keys = repeat.recording;
    repeat.count = repeat.recording_count;
    repeat.recording = kept;
    repeat.recording.length = 0;
}

void repeat_cancel(Editor& editor) {
    editor.repeat.recording_on = false;
}

void repeat_free(Repeat& repeat) {
    vector_free(repeat.keys);
    vector_free(repeat.recording);
    repeat = Repeat{};
}
