// Helpers for the tests of the editor as a whole: an Editor opened on files of the fake
// kernel and released at the end, its frames as strings, keys fed to it one by one.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/screen.h"
#include "tests/support/fake_kernel.h"
#include "tests/unit/editor/editor_support.h"

// An Editor over the named files (each present in the fake kernel when given a text).
struct EditorSession {
    Editor editor;
    KeyDecoder decoder;

    explicit EditorSession(const std::string& arguments, uint64_t rows = 24,
                           uint64_t columns = 80) {
        const OpenFailure failure = editor_open(editor, text_of(arguments));
        EXPECT_EQ(failure.error, no_error) << arguments;
        editor.rows = rows;
        editor.columns = columns;
    }
    ~EditorSession() { editor_free(editor); }

    std::string frame() {
        Vector<uint8_t> bytes;
        render_frame(editor, bytes);
        std::string out(reinterpret_cast<const char*>(bytes.data), bytes.length);
        vector_free(bytes);
        return out;
    }

    // One byte as the console delivers it, through the key decoder: the bytes of a character
    // outside ASCII make one key. ESC stands for the Esc key by itself here, as if nothing
    // followed it at once.
    void key(uint8_t byte) {
        if (byte == KeyEsc && decoder.stage == DecoderStage::Start) {
            return editor_event(editor, KeyEvent{KeyEventKind::Key, KeyEsc});
        }
        uint8_t next = byte;
        do {
            const KeyEvent event = decode_key_byte(decoder, next);
            if (event.kind != KeyEventKind::Incomplete) editor_event(editor, event);
        } while (take_held_byte(decoder, next));
    }
    // Printable text typed key by key; "\n" is Enter.
    void type(const std::string& keys) {
        for (const char c : keys) key(static_cast<uint8_t>(c));
    }
    // A ":" command typed and entered.
    void command(const std::string& text) { type(":" + text + "\n"); }

    std::string message() const {
        return std::string(reinterpret_cast<const char*>(editor.message.data),
                           editor.message.length);
    }
    std::string path() const { return utf8_path(current_buffer(editor)); }
    static std::string utf8_path(const Buffer& buffer) {
        return std::string(reinterpret_cast<const char*>(buffer.path.data), buffer.path.length);
    }
    // A change to the current buffer through the primitives: an "x" put at the start.
    void change() {
        const uint32_t x = 'x';
        insert_text(current_buffer(editor), editor.cache, 0, 0, &x, 1);
        set_cursor(current_buffer(editor), editor.mode, 0, 0, WantColumn::Update);
    }
};

// Fresh fake kernel holding these files.
inline void files(const std::vector<std::pair<std::string, std::string>>& contents) {
    fake_kernel_reset();
    for (const auto& [path, text] : contents) fake_kernel().files[path] = text;
}
