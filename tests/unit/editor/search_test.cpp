// Search: "/" and "?" with Enter, n and N with counts, wrapping around both ends with its
// messages, the cases with no match or no pattern, and the highlight that the frame draws
// over every occurrence until :noh.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/unit/editor/command_cases.h"

namespace {

const std::string wrapped_to_top = "search hit the end, continued at the top";
const std::string wrapped_to_end = "search hit the top, continued at the end";

struct SearchCase {
    const char* what;
    std::string text; // lines joined by "|"
    uint64_t row, col;
    std::string keys;
    uint64_t end_row, end_col;
    std::string message;
    bool highlight;
};

TEST(Search, FindsWrapsAndReports) {
    const std::vector<SearchCase> cases = {
        {"forward to the next match", "ab ab|ab", 0, 0, "/ab\n", 0, 3, "", true},
        {"backward to the previous match", "ab ab|ab", 1, 0, "?ab\n", 0, 3, "", true},
        {"n follows a / search", "ab ab|ab", 0, 0, "/ab\nn", 1, 0, "", true},
        {"N reverses it", "ab ab|ab", 0, 0, "/ab\nN", 0, 0, "", true},
        {"n follows a ? search backward", "ab ab|ab", 1, 0, "?ab\nn", 0, 0, "", true},
        {"N after ? goes forward", "ab ab|ab", 1, 0, "?ab\nN", 1, 0, "", true},
        {"only above the cursor: forward wraps to it", "key|x|y", 2, 0, "/key\n", 0, 0,
         wrapped_to_top, true},
        {"only below the cursor: backward wraps to it", "x|y|key", 0, 0, "?key\n", 2, 0,
         wrapped_to_end, true},
        {"the only match under the cursor: n comes round to it", "a key b", 0, 2, "/key\nn", 0, 2,
         wrapped_to_top, true},
        {"the only match under the cursor: N comes round to it", "a key b", 0, 2, "/key\nN", 0, 2,
         wrapped_to_end, true},
        {"3n with two matches after the cursor ends on the first one after the top", "x|k|k", 0, 0,
         "/k\ngg3n", 1, 0, wrapped_to_top, true},
        {"the wrap message stays when a later repetition does not wrap", "k|k|x", 1, 0, "/k\nG2n",
         1, 0, wrapped_to_top, true},
        {"a match in the cursor's line before it is found last going forward", "k x k", 0, 2,
         "/k\n", 0, 4, "", true},
        {"not found in a buffer of one empty line", "", 0, 0, "/abc\n", 0, 0, "not found: abc",
         false},
        {"case counts", "abc", 0, 0, "/Abc\n", 0, 0, "not found: Abc", false},
        {"no search yet", "abc", 0, 0, "/\n", 0, 0, "no search yet: / or ?", false},
        {"n before any search", "abc", 0, 0, "n", 0, 0, "no search yet: / or ?", false},
        {"an empty / repeats the last pattern forward", "ab ab ab", 0, 3, "?ab\n/\n", 0, 3, "",
         true},
        {"an empty ? repeats it backward", "ab ab ab", 0, 3, "/ab\n?\n", 0, 3, "", true},
        {"a failed search leaves the cursor and the highlight", "abc abc", 0, 0, "/c\n:noh\n/zz\n",
         0, 2, "not found: zz", false},
        {"a pattern longer than every line", "ab|a", 0, 0, "/abc\n", 0, 0, "not found: abc", false},
        {"punctuation is plain text", "a.b a*b", 0, 0, "/*b\n", 0, 5, "", true},
        {"3n with no match says so once and leaves the cursor", "abc", 0, 1, "/q\n3n", 0, 1,
         "not found: q", false},
        {"a count of n repeats", "k k k k", 0, 0, "/k\n2n", 0, 6, "", true},
    };
    for (const SearchCase& c : cases) {
        CaseSession s(c.text, c.row, c.col);
        s.keys(c.keys);
        EXPECT_EQ(s.buffer().cursor_row, c.end_row) << c.what;
        EXPECT_EQ(s.buffer().cursor_col, c.end_col) << c.what;
        EXPECT_EQ(s.session.message(), c.message) << c.what;
        EXPECT_EQ(s.editor().highlight_matches, c.highlight) << c.what;
        EXPECT_FALSE(s.editor().command_line.open) << c.what;
    }
}

TEST(Search, TheDirectionIsKeptAndTheCursorMovesWithItsColumn) {
    CaseSession s("   foo|x|foo");
    s.keys("?foo\n");
    EXPECT_FALSE(s.editor().search_forward);
    EXPECT_EQ(s.buffer().cursor_row, 2u);
    EXPECT_EQ(s.buffer().want_col, 0u);
    s.keys("N"); // forward, the direction itself unchanged
    EXPECT_EQ(s.buffer().cursor_row, 0u);
    EXPECT_EQ(s.buffer().want_col, 3u);
    EXPECT_FALSE(s.editor().search_forward);
}

// The frame marks every occurrence, overlapping ones too, until :noh; the next successful
// search marks them again.
TEST(Search, MatchesAreHighlightedUntilNoh) {
    const std::string yellow = "\x1b[0;30;103m";
    CaseSession s("aaa b|zaaz");
    s.keys("/aa\n");
    std::string frame = s.session.frame();
    EXPECT_NE(frame.find(yellow + "aaa\x1b[0m b"), std::string::npos) << frame;
    EXPECT_NE(frame.find("z" + yellow + "aa\x1b[0mz"), std::string::npos) << frame;
    s.session.command("noh");
    EXPECT_EQ(s.session.frame().find(yellow), std::string::npos);
    s.keys("n");
    EXPECT_NE(s.session.frame().find(yellow), std::string::npos);
}

// The command line takes printable ASCII only, so every byte that reaches the pattern is a
// character; bytes from 0x80 up are ignored there, and a pattern of blanks is a pattern.
TEST(Search, PatternsOfAnyTypedCharacters) {
    CaseSession s("a  b \xC3\xA9  c");
    s.keys(std::string("/") + char(0xC3) + char(0xA9) + char(0x80) + "  \n");
    EXPECT_EQ(s.buffer().cursor_col, 5u);
    EXPECT_EQ(utf8_of(s.editor().search_pattern), "\xC3\xA9  ") << "Up is no text";
    s.keys("/\t\x01~\n");
    EXPECT_EQ(s.session.message(), "not found: ~");
}

} // namespace
