// Table cases for the editor's command language: a text and a cursor, keys fed one by one
// through the main loop's event step, and the text, cursor, register and mode after them.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "editor/register.h"
#include "tests/unit/editor/editor_session.h"

// The register as a string: "" empty, "c:" and the text when charwise, "l:" and the lines
// joined by "|" when linewise.
inline std::string register_of(const Register& reg) {
    if (reg.kind == RegisterKind::Empty) return "";
    if (reg.kind == RegisterKind::Charwise) return "c:" + utf8_of(reg.text);
    std::string out = "l:";
    for (size_t i = 0; i < reg.lines.length; i++) {
        if (i > 0) out += "|";
        out += utf8_of(reg.lines.data[i]);
    }
    return out;
}

// The lines joined by "|", which keeps the cases on one line each.
inline std::string joined_lines(const Buffer& buffer) {
    std::string out;
    for (size_t i = 0; i < buffer.lines.length; i++) {
        if (i > 0) out += "|";
        out += utf8_of(buffer.lines.data[i]->code_points);
    }
    return out;
}

inline std::string file_of(const std::string& joined) {
    std::string out = joined;
    for (char& c : out) c = c == '|' ? '\n' : c;
    return out + "\n";
}

struct KeyCase {
    std::string text;  // lines joined by "|"
    uint64_t row, col; // the cursor before the keys
    std::string keys;  // one byte per key; special keys as their values ("\x80" is Up)
    std::string after; // lines joined by "|"
    uint64_t end_row, end_col;
    std::string reg; // as register_of gives it
    Mode mode;
};

// Puts the text into the fake kernel as the file t.txt; gives its name.
inline std::string file_named_t(const std::string& joined) {
    files({{"t.txt", file_of(joined)}});
    return "t.txt";
}

// A session on a file holding the case's text, the cursor placed as a user would have put it.
struct CaseSession {
    EditorSession session;
    explicit CaseSession(const std::string& joined, uint64_t row = 0, uint64_t col = 0,
                         uint64_t rows = 24)
        : session(file_named_t(joined), rows) {
        set_cursor(buffer(), Mode::Normal, row, col, WantColumn::Update);
    }
    Buffer& buffer() { return current_buffer(session.editor); }
    Editor& editor() { return session.editor; }
    void keys(const std::string& keys) {
        for (const char c : keys) session.key(static_cast<uint8_t>(c));
    }
};

inline void check_case(const KeyCase& c) {
    CaseSession s(c.text, c.row, c.col);
    s.keys(c.keys);
    const std::string where = "text \"" + c.text + "\" keys \"" + c.keys + "\"";
    EXPECT_EQ(joined_lines(s.buffer()), c.after) << where;
    EXPECT_EQ(s.buffer().cursor_row, c.end_row) << where;
    EXPECT_EQ(s.buffer().cursor_col, c.end_col) << where;
    EXPECT_EQ(register_of(s.editor().text_register), c.reg) << where;
    EXPECT_EQ(s.editor().mode, c.mode) << where;
}

inline void check_cases(const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) check_case(c);
}
