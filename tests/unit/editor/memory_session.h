// An editor session at the limits of its memory: the state a refused command must leave
// alone, the check that it did, and a random-command soak over files of the largest shapes.
// Shared by the tests of refusals and the soak benchmark (through the editor's tests).
#pragma once

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "editor/buffer_list.h"
#include "editor/editor.h"
#include "editor/room.h"
#include "editor/text_file.h"
#include "tests/unit/editor/editor_session.h"
#include "tests/unit/editor/shapes.h"

// The file text of a buffer as saving writes it: raw-byte code points as their bytes, the
// line ends as the file had them.
inline std::string saved_text(const Buffer& buffer) {
    std::string out;
    const bool crlf = buffer.line_ends == LineEnds::CarriageReturnLineFeed;
    for (uint64_t row = 0; row < buffer.lines.length; row++) {
        std::u32string run;
        for (const uint32_t c : buffer.lines[row]->code_points) {
            if (!is_raw_byte(c)) {
                run += static_cast<char32_t>(c);
                continue;
            }
            out += encode(run) + static_cast<char>(c - raw_byte_base);
            run.clear();
        }
        out += encode(run);
        if (row + 1 < buffer.lines.length || buffer.ends_with_newline) out += crlf ? "\r\n" : "\n";
    }
    return out;
}

// What a refused command must leave as it was, cheap enough to take before every key of a
// file of a million lines: each buffer's handles and their lengths and its counters, the
// cursor, the register, the history and the mode. Every change to a text moves a counter or
// a line's length or handle.
struct EditorState {
    std::vector<uint64_t> buffers; // a fingerprint of each, in list order
    uint64_t current, cursor_row, cursor_col;
    uint64_t reg;
    // The next step each way: a refused command may have given up older steps to find room,
    // never these.
    const void* undo_next;
    const void* redo_next;
    Mode mode;

    bool operator==(const EditorState&) const = default;
};

inline uint64_t mix(uint64_t hash, uint64_t value) {
    return (hash ^ value) * 0x100000001B3ull;
}

inline uint64_t fingerprint(const Buffer& buffer) {
    uint64_t hash = mix(mix(0xCBF29CE484222325ull, buffer.change_id), buffer.next_change_id);
    for (const Line* line : buffer.lines) {
        hash = mix(mix(hash, reinterpret_cast<uintptr_t>(line)), line->code_points.length);
    }
    return hash;
}

inline EditorState state_of(const Editor& editor) {
    EditorState s;
    for (const Buffer& buffer : editor.buffers) s.buffers.push_back(fingerprint(buffer));
    const Buffer& b = current_buffer(editor);
    s.current = editor.current;
    s.cursor_row = b.cursor_row;
    s.cursor_col = b.cursor_col;
    const Register& reg = editor.text_register;
    s.reg = mix(mix(mix(static_cast<uint64_t>(reg.kind), reg.text.length), reg.lines.length),
                reinterpret_cast<uintptr_t>(reg.text.data) ^
                    reinterpret_cast<uintptr_t>(reg.lines.data));
    const Vector<Snapshot>& undo = b.history.undo_stack;
    const Vector<Snapshot>& redo = b.history.redo_stack;
    s.undo_next = undo.length == 0 ? nullptr : undo.data[undo.length - 1].hunks.data;
    s.redo_next = redo.length == 0 ? nullptr : redo.data[redo.length - 1].hunks.data;
    s.mode = editor.mode;
    return s;
}

// Refused for want of memory, or because the file would outgrow what the editor opens.
inline bool refused(const EditorSession& s) {
    return s.message().rfind("not enough memory to ", 0) == 0 ||
           s.message() == std::string(file_limit_message.data, file_limit_message.length);
}

// Whether the frame's room is still free: every command that was done left it.
inline bool frame_room_left() {
    HeapNeed need;
    heap_need_add(need, frame_room_bytes, heap_max_alignment_bytes);
    return heap_can_serve(need);
}

// Types the keys and draws a frame. A command the editor refused must have changed
// nothing; the keys after it (an Esc ending an insertion, say) are not typed. A command
// that was done leaves the frame's room free for the frame drawn after it.
inline bool press_checked(EditorSession& s, const std::string& keys) {
    for (size_t i = 0; i < keys.size(); i++) {
        const EditorState before = state_of(s.editor);
        s.key(static_cast<uint8_t>(keys[i]));
        if (!refused(s)) {
            EXPECT_TRUE(frame_room_left()) << "no room for the frame after " << keys;
            continue;
        }
        EXPECT_TRUE(state_of(s.editor) == before) << s.message() << " after " << keys;
        (void)s.frame();
        return false;
    }
    (void)s.frame();
    return true;
}

// Every buffer saved with :w equals its text in the editor.
inline void expect_saves_intact(EditorSession& s) {
    for (uint64_t i = 0; i < s.editor.buffers.length; i++) {
        make_current(s.editor, i);
        const std::string expected = saved_text(current_buffer(s.editor));
        s.command("w");
        EXPECT_EQ(fake_kernel().files[EditorSession::utf8_path(current_buffer(s.editor))], expected)
            << EditorSession::utf8_path(current_buffer(s.editor));
    }
}

// The file just saved holds exactly the text shown, every byte of no character included.
inline void expect_saved_as_shown(EditorSession& s) {
    const Buffer& buffer = current_buffer(s.editor);
    const std::string written = std::to_string(buffer.lines.length) + " lines written";
    if (s.message() != written) return ADD_FAILURE() << "the save said: " << s.message();
    const std::string& saved = fake_kernel().files[EditorSession::utf8_path(buffer)];
    const std::string shown = saved_text(buffer);
    size_t first = 0;
    while (first < saved.size() && first < shown.size() && saved[first] == shown[first]) first++;
    EXPECT_TRUE(saved == shown) << EditorSession::utf8_path(buffer) << ": " << s.message() << ", "
                                << saved.size() << " bytes saved, " << shown.size()
                                << " shown, the first difference at " << first;
}

// ---------------------------------------------------------------------------------------
// The soak

struct ShapeFile {
    const char* path;
    std::string (*text)();
};

inline const std::vector<ShapeFile> shape_files = {
    {"rust.rs", shapes::shape_rust_lines},
    {"feeds.rs", shapes::shape_empty_lines},
    {"one.rs", shapes::shape_one_line},
    {"multi.md", shapes::shape_multi_byte},
    {"chars.txt", shapes::shape_one_character_lines},
    {"latin1.txt", shapes::shape_latin1_lines},
};

inline void put_shape_files() {
    fake_kernel_reset();
    for (const ShapeFile& f : shape_files) fake_kernel().files[f.path] = f.text();
}

inline const std::string save_command = "\x1b:w\n";

// One random command: a count, an operator and a motion, a paste, undo and redo, an edit in
// Insert mode, a selection, a search, or a buffer command.
inline std::string random_command(std::mt19937_64& random) {
    static const std::vector<std::string> motions = {"w",  "b", "e", "j", "k", "G",
                                                     "gg", "$", "0", "l", "h", "^"};
    static const std::vector<std::string> counts = {"", "", "", "2", "3", "17", "1000", "100000"};
    const std::string count = counts[random() % counts.size()];
    const std::string motion = motions[random() % motions.size()];
    switch (random() % 17) {
    case 0:
        return count + "d" + motion;
    case 1:
        return count + "y" + motion;
    case 2:
        return count + "c" + motion + "soak\x1b";
    case 3:
        return count + (random() % 2 ? "dd" : "yy");
    case 4:
        return count + (random() % 2 ? "p" : "P");
    case 5:
        return count + "u";
    case 6:
        return count + "\x12";
    case 7:
        return (random() % 2 ? "o" : "O") + std::string("new line\x1b");
    case 8:
        return "i\xce\x94x\n\t\x7f\x1b"; // typed keys, Enter, Tab, Backspace
    case 9:
        return "v" + count + motion + (random() % 2 ? "d" : "y");
    case 10:
        return count + "x";
    case 11:
        return "/let\n";
    case 12:
        return ":e " + std::string(shape_files[random() % shape_files.size()].path) + "\n";
    case 13:
        return ":bd!\n";
    case 14:
        return random() % 2 ? ":bn\n" : ":bp\n";
    case 15:
        return save_command; // after Esc, which cancels a count or operator left pending
    default:
        return count + motion;
    }
}

struct SoakFigures {
    uint64_t commands;
    uint64_t refusals;
};

// Runs `count` random commands from the seed, each checked; the buffer list is refilled
// when the last buffer is closed.
inline SoakFigures soak(uint64_t seed, uint64_t count) {
    put_shape_files();
    EditorSession s("rust.rs");
    std::mt19937_64 random(seed);
    SoakFigures f{0, 0};
    while (f.commands < count && !::testing::Test::HasFailure()) {
        const std::string command = random_command(random);
        if (command == ":bd!\n" && s.editor.buffers.length == 1) continue;
        f.refusals += !press_checked(s, command);
        if (s.editor.mode != Mode::Normal) s.key(KeyEsc);
        if (command == save_command) expect_saved_as_shown(s);

        f.commands++;
    }
    expect_saves_intact(s);
    return f;
}
