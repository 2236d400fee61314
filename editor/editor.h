// The editor's whole state and its main loop: the start-up from the command line, one frame
// and one key per pass, and the shut-down that hands the terminal back. What a key means is
// decided elsewhere (the command line, the modes); this file only decides who gets it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "editor/buffer.h"
#include "editor/highlight.h"
#include "editor/highlight_cache.h"
#include "editor/keys.h"
#include "editor/mode.h"
#include "editor/mode_keys.h"
#include "editor/register.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/text.h"

// The line typed after ":", "/" or "?" in the status row; only printable ASCII gets into it.
struct CommandLine {
    bool open = false;
    uint8_t prompt = 0;
    Vector<uint8_t> text;
};

struct Editor {
    Vector<Buffer> buffers;  // in the order opened; never empty while the editor runs
    uint64_t current = 0;    // the index of the current buffer
    Vector<uint8_t> message; // shown in the status row until the next key
    Vector<uint32_t> search_pattern;
    HighlightCache cache;
    CommandLine command_line;
    Position visual_anchor = {0, 0};
    Register text_register; // filled by d, c and y, read by p and P, shared by all buffers
    uint64_t count = 0;     // the count being typed in Normal or Visual mode; 0 = none
    Pending pending = Pending::None;
    Operator pending_operator = Operator::Delete; // while an operator is pending
    CharacterBytes character_bytes;               // of a character outside ASCII being received
    KeyDecoder key_decoder; // holds the byte after an ESC that began no sequence
    uint64_t rows = 24;
    uint64_t columns = 80;
    bool search_forward = true; // the direction of the last "/" (true) or "?" search
    bool highlight_matches = false;
    bool syntax_on = true;
    bool help_visible = false;
    bool quit_requested = false;
    Mode mode = Mode::Normal;
    Language language = Language::None;
};

// Opens every file named in the argument text, in order. On the first one that cannot be
// loaded, everything is released and that name and its error are given back.
struct OpenFailure {
    ErrorKind error;
    Text name;
};
[[nodiscard]] OpenFailure editor_open(Editor& editor, Text arguments);
// The whole run: start-up, the loop until quit is requested, shut-down; the exit status.
int32_t editor_run(Text arguments);
// One input event: clears the message, then hands the event to whoever takes it. After a
// paste start marker it reads the pasted text from the console.
void editor_event(Editor& editor, KeyEvent event);
void editor_free(Editor& editor);

inline Buffer& current_buffer(Editor& editor) {
    return editor.buffers[editor.current];
}
inline const Buffer& current_buffer(const Editor& editor) {
    return editor.buffers[editor.current];
}
