// A terminal sends a typed or pasted character outside ASCII as its UTF-8 bytes. Text
// outside ASCII cannot be typed, but without this filter its continuation bytes would be
// taken for the cursor keys, Delete, F1 or a resize, and a paste of "Ć" would delete the
// character after it.
#include "editor/mode_keys.h"

#include "editor/editor.h"
#include "editor/insert.h"
#include "editor/normal.h"
#include "editor/visual.h"

namespace {

bool is_continuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// The continuation bytes that follow a lead byte; 0 for a byte that leads nothing.
uint8_t continuations_after(uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return 1;
    if (byte >= 0xE0 && byte <= 0xEF) return 2;
    if (byte >= 0xF0 && byte <= 0xF4) return 3;
    return 0;
}

} // namespace

// The byte 0x90 reaches the editor as a resize event, so inside a character a resize
// stands for one continuation byte; it is still handled as a resize, which only asks the
// console for its size again.
bool continues_character(CharacterBytes& bytes, KeyEvent event) {
    if (event.kind == KeyEventKind::Resize) {
        if (bytes.left > 0) bytes.left--;
        return false;
    }
    if (bytes.left > 0 && is_continuation(event.key)) {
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
