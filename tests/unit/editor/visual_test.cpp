// Visual mode: the selection between the anchor and the cursor, both included, moved by
// motions with counts, and deleted, changed or copied by d, x, c and y.
#include <gtest/gtest.h>
#include <string>

#include "tests/unit/editor/command_cases.h"

namespace {

// Plays key sequences on a small text and compares the text, cursor, copied text and mode they
// leave. In a case `|` separates lines: "vjd" on "abc|def" from row 0, column 1 takes "bc", the
// line break and "de", leaving "af". The last test drives a session itself, because a case has no
// field for the anchor.
constexpr Mode N = Mode::Normal;
constexpr Mode I = Mode::Insert;
constexpr Mode V = Mode::Visual;

TEST(Visual, OperatorsActOnTheSelectionWithBothEndsIncluded) {
    check_cases({
        {"foo bar baz", 0, 0, "v2wd", "az", 0, 0, "c:foo bar b", N},
        {"abc", 0, 1, "vy", "abc", 0, 1, "c:b", N},
        {"abc", 0, 1, "vyp", "abbc", 0, 2, "c:b", N},
        {"abc|def", 0, 1, "vjd", "af", 0, 1, "c:bc\nde", N},
        {"abcdef", 0, 4, "vhhd", "abf", 0, 2, "c:cde", N},
        {"abcdef", 0, 1, "vlc", "adef", 0, 1, "c:bc", I},
        {"abcdef", 0, 1, "vlx", "adef", 0, 1, "c:bc", N},
        {"abc|def", 1, 1, "vkd", "af", 0, 1, "c:bc\nde", N},
        {"abc|def", 1, 1, "vky", "abc|def", 0, 1, "c:bc\nde", N},
        {"abc|def", 0, 2, "v$d", "ab|def", 0, 1, "c:c", N},
        {"a b c d", 0, 0, "v3wy", "a b c d", 0, 0, "c:a b c d", N},
        {"abcdef", 0, 3, "v0y", "abcdef", 0, 0, "c:abcd", N},
        {"abcdef", 0, 0, "vl3d", "cdef", 0, 0, "c:ab", N},
        {"a|b|c", 0, 0, "vGd", "", 0, 0, "c:a\nb\nc", N},
        // The selection takes whole characters: a letter with its marks, a flag.
        {"ae\u0301\u0323b", 0, 0, "vld", "b", 0, 0, "c:ae\u0301\u0323", N},
        {"ae\u0301b", 0, 1, "vy", "ae\u0301b", 0, 1, "c:e\u0301", N},
        {"a\U0001F1EB\U0001F1F7b", 0, 0, "vlx", "b", 0, 0, "c:a\U0001F1EB\U0001F1F7", N},
    });
}

TEST(Visual, EscOrVEndsTheSelectionWhereTheCursorIs) {
    check_cases({
        {"abc", 0, 1, "vl\x1b", "abc", 0, 2, "", N},
        {"abc", 0, 1, "vlv", "abc", 0, 2, "", N},
        {"abc", 0, 1, "v3\x1b", "abc", 0, 1, "", N},
    });
}

TEST(Visual, OtherKeysMoveTheFreeEndOrDoNothing) {
    // The 0 in "v10j" extends the count instead of moving to column 0, and "v9l" stops at the last
    // character, column 5.
    check_cases({
        {"abc|def", 0, 1, "vpiu:", "abc|def", 0, 1, "", V},
        {"abc|def", 0, 1, "vj", "abc|def", 1, 1, "", V},
        {"a|b|c|d|e|f|g|h|i|j|k|l", 0, 0, "v10j", "a|b|c|d|e|f|g|h|i|j|k|l", 10, 0, "", V},
        {"abcdef", 0, 0, "v9l", "abcdef", 0, 5, "", V},
    });
    CaseSession s("abc|def", 0, 2);
    s.keys("vjh");
    EXPECT_EQ(s.editor().visual_anchor.row, 0u) << "motions leave the anchor";
    EXPECT_EQ(s.editor().visual_anchor.col, 2u);
    EXPECT_EQ(s.editor().count, 0u);
}

} // namespace
