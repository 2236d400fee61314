// Hands a key to the mode that is current, and replays the last change for ".": the
// replay sits here, above the modes, because its keys go to whichever mode they lead to.
#include "editor/mode_keys.h"

#include "editor/editor_state.h"
#include "editor/insert.h"
#include "editor/normal.h"
#include "editor/visual.h"

namespace {

// The keys of the last change typed again. A count given to "." takes the place of the
// change's own; the replay records itself as the last change, so a later "." does the
// same again. The whole replay is one key of the main loop, and so one step to undo.
void repeat_last_change(Editor& editor) {
    Vector<uint32_t> keys = editor.repeat.keys;
    editor.repeat.keys = Vector<uint32_t>{};
    const uint64_t typed = editor.count;
    editor.count = typed != 0 ? typed : editor.repeat.count;
    for (const uint32_t key : keys) {
        if (key & repeat_character_mark) {
            editor.key_character = key & ~repeat_character_mark;
            mode_key(editor, KeyCharacter);
        } else {
            mode_key(editor, static_cast<uint8_t>(key));
        }
        clamp_cursor(current_buffer(editor), editor.mode);
    }
    editor.count = 0;
    if (editor.repeat.keys.length == 0) {
        editor.repeat.keys = keys; // the replay changed nothing: the change stays the last
    } else {
        vector_free(keys);
    }
}

} // namespace

void mode_key(Editor& editor, uint8_t key) {
    switch (editor.mode) {
    case Mode::Normal:
        if (key == '.' && editor.pending == Pending::None) return repeat_last_change(editor);
        return normal_key(editor, key);
    case Mode::Insert:
        return insert_key(editor, key);
    case Mode::Visual:
        return visual_key(editor, key);
    }
}
