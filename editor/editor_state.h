// The editor's whole state, apart from the loop that owns it: every command module takes
// an `Editor&` and includes this record, never the main loop, so the loop can sit above
// every command without an include cycle.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "editor/buffer.h"
#include "editor/highlight.h"
#include "editor/highlight_cache.h"
#include "editor/keys.h"
#include "editor/mode.h"
#include "editor/register.h"
#include "runtime/heap.h"

// The line typed after ":", "/" or "?" in the status row, as UTF-8; only characters that
// are no controls get into it.
struct CommandLine {
    bool open = false;
    uint8_t prompt = 0;
    Vector<uint8_t> text;
};

// A key waiting for its target character or object (f t F T r, i a), with what it
// completes: the operator or shift pending before it, and the count taken so far.
struct PendingTarget {
    uint8_t key = 0;
    Pending after = Pending::None; // Operator, Shift or None
    uint8_t shift = 0;             // > or < while a shift waits
    uint64_t count = 0;            // 0 = none given
};

// The last f, t, F or T, for ; and ,.
struct LastFind {
    uint8_t kind = 0; // 0 = none yet
    uint32_t target = 0;
};

// Marks a key of the last change (below) that is a typed character: the rest of the value
// is its code point.
inline constexpr uint32_t repeat_character_mark = 0x80000000;

// The last change, kept for "." (editor/repeat): the keys of the last Normal-mode command
// that changed the text, as they are replayed.
struct Repeat {
    Vector<uint32_t> keys; // the last change, without its count digits
    uint64_t count = 0;    // its count; 0 = none was given
    Vector<uint32_t> recording;
    uint64_t recording_count = 0;
    uint64_t recording_change = 0; // the buffer's change id when the recording began
    bool recording_on = false;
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
    PendingTarget pending_target;
    LastFind last_find;
    Repeat repeat;                  // the last change, for "."
    uint64_t scroll_lines = 0;      // Ctrl-D and Ctrl-U; 0 = half the text rows, a count sets it
    Position insert_start = {0, 0}; // where Insert mode began, for Ctrl-W and Ctrl-U there
    bool auto_indent = false;       // the cursor line holds only a copied indentation
    bool visual_linewise = false;   // Visual mode entered with V selects whole lines
    uint32_t key_character = 0;     // the character of the KeyCharacter key being handled
    KeyDecoder key_decoder;         // holds the byte after an ESC that began no sequence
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

inline Buffer& current_buffer(Editor& editor) {
    return editor.buffers[editor.current];
}
inline const Buffer& current_buffer(const Editor& editor) {
    return editor.buffers[editor.current];
}

// The character a key types, for every command that takes one (text in Insert mode and on
// the command line, the target of a command that waits for a character): printable ASCII
// is its own character, and KeyCharacter brings one from outside ASCII. Any other key, a
// C1 control among them, types none: 0.
inline uint32_t typed_character(const Editor& editor, uint8_t key) {
    if (key >= ' ' && key <= '~') return key;
    if (key != KeyCharacter || (editor.key_character >= 0x80 && editor.key_character < 0xA0))
        return 0;
    return editor.key_character;
}
