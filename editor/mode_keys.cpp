// A terminal sends a typed or pasted character outside ASCII as its UTF-8 bytes. Text
// outside ASCII cannot be typed, but without this filter its continuation bytes would be
// taken for the cursor keys, Delete, F1 or a resize, and a paste of "Ć" would delete the
// character after it.
#include "editor/mode_keys.h"

#include "editor/editor.h"
#include "editor/insert.h"
#include "editor/normal.h"
#include "editor/utf8.h"
#include "editor/visual.h"

// The byte 0x90 reaches the editor as a resize event, so inside a character a resize
// stands for one continuation byte; it is still handled as a resize, which only asks the
// console for its size again.
bool continues_character(CharacterBytes& bytes, KeyEvent event) {
    if (event.kind == KeyEventKind::Resize) {
        if (bytes.left > 0) bytes.left--;
        return false;
    }
    if (bytes.left > 0 && is_continuation_byte(event.key)) {
        bytes.left--;
        return true;
    }
    bytes.left = continuations_after(event.key);
    return false;
}

void mode_key(Editor& editor, uint8_t key) {
    switch (editor.mode) {
    case Mode::Normal:
        return normal_key(editor, key);
    case Mode::Insert:
        return insert_key(editor, key);
    case Mode::Visual:
        return visual_key(editor, key);
    }
}
