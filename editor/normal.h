// Normal mode: every key is a command. Digits build a count, d c y g wait for their second
// key, and the single keys insert, paste, select or move. The count rules are shared with
// Visual mode, and so is moving the cursor by a motion.
#pragma once

#include <stdint.h>

#include "editor/motions.h"

struct Editor;

inline constexpr uint64_t MAX_COUNT = 100000; // a larger count typed acts as this one

// A digit that extends the count (a 0 only after another digit): true when the key was one.
bool count_digit(Editor& editor, uint8_t key);
// The count typed so far, which goes back to none.
Count take_count(Editor& editor);
// Moves the cursor to the target of the key's motion, keeping the remembered display
// column for a vertical one: true when the key is a motion.
bool follow_motion(Editor& editor, uint8_t key, Count count);

// The motion of a key with what the editor remembers: ; and , repeat the last f, t, F or
// T, and % finds the matching bracket; the other keys are the motions of editor/motions.h.
MotionResult key_motion(Editor& editor, uint8_t key, Count count);

// f t F T r (and i a in Visual mode) wait for the key that names their target; the key
// after them is taken by target_key.
void wait_for_target(Editor& editor, uint8_t key, Count count);
bool target_pending(const Editor& editor);
void target_key(Editor& editor, uint8_t key);
// In Visual mode, the text object becomes the selection.
void select_object(Editor& editor, ObjectRange range);

void normal_key(Editor& editor, uint8_t key);
