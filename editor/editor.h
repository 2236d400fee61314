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
#include "runtime/heap.h"
#include "runtime/text.h"

// The line typed after ":", "/" or "?" in the status row; only printable ASCII gets into it.
struct CommandLine {
    bool open = false;
    uint8_t prompt = 0;
    Vector<uint8_t> text;
};

struct Editor {
    // The current buffer lives here while it is current; its slot in `buffers` holds an
    // empty placeholder until another buffer takes its place.
    Buffer buffer;
    Vector<Buffer> buffers; // in the order opened; never empty while the editor runs
    uint64_t current = 0;
    Vector<uint8_t> message; // shown in the status row until the next key
    Vector<uint32_t> search_pattern;
    HighlightCache cache;
    CommandLine command_line;
    Position visual_anchor = {0, 0};
    Register text_register; // filled by d, c and y, read by p and P, shared by all buffers
    uint64_t count = 0;     // the count being typed in Normal or Visual mode; 0 = none
    bool operator_pending = false;
    uint8_t pending_operator = 0;   // d, c, y or the g of gg, while operator_pending
    CharacterBytes character_bytes; // of a character outside ASCII being received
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

// The buffer in slot i, the current one included.
Buffer& buffer_at(Editor& editor, uint64_t index);
bool has_unsaved_changes(const Buffer& buffer);

// The message becomes the pieces one after another, or grows by them.
void set_message(Editor& editor, const Text* pieces, size_t count);
void append_message(Editor& editor, const Text* pieces, size_t count);
template <size_t N>
void set_message(Editor& editor, const Text (&pieces)[N]) {
    set_message(editor, pieces, N);
}
template <size_t N>
void append_message(Editor& editor, const Text (&pieces)[N]) {
    append_message(editor, pieces, N);
}
