// The screen: one whole frame per key, from the editor's state. This is the shell around
// the pure composer of editor/render.h: it scrolls to the cursor, extends the highlight
// cache to the last line shown, gathers the composer's input and writes the frame once.
#pragma once

#include "runtime/heap.h"

struct Editor;

// Scrolls, extends the cache and appends the frame for the editor's state to `frame`.
void render_frame(Editor& editor, Vector<uint8_t>& frame);
// render_frame, written with one console_print.
void render(Editor& editor);
