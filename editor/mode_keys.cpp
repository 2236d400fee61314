// Hands a key to the mode that is current.
#include "editor/mode_keys.h"

#include "editor/editor_state.h"
#include "editor/insert.h"
#include "editor/normal.h"
#include "editor/visual.h"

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
