// The help box: its exact sequences at 80x24 (the box 69 columns wide from column 6, 23
// rows high, table rows 0 to 20), narrow and low consoles, the centred titles, and the
// keys that open and close it.
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "editor/help.h"
#include "tests/unit/editor/command_cases.h"

namespace {

const std::string bg = "\x1b[48;5;236m";
const std::string bar = "\u2502";

std::string help_bytes(uint64_t rows, uint64_t columns) {
    Vector<uint8_t> frame;
    draw_help(frame, rows, columns);
    std::string out(reinterpret_cast<const char*>(frame.data), frame.length);
    vector_free(frame);
    return out;
}

std::string repeated(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) out += s;
    return out;
}

// Every piece of the box: the place it starts at, and what follows up to the next place.
struct Piece {
    int row, column;
    std::string bytes;
};

std::vector<Piece> pieces(const std::string& box) {
    std::vector<Piece> out;
    const std::regex move("\x1b\\[(\\d+);(\\d+)H");
    auto it = std::sregex_iterator(box.begin(), box.end(), move);
    for (; it != std::sregex_iterator(); ++it) {
        const size_t end = static_cast<size_t>(it->position() + it->length());
        out.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), box.substr(end)});
    }
    for (size_t i = 0; i + 1 < out.size(); i++) {
        out[i].bytes.resize(
            out[i].bytes.size() - out[i + 1].bytes.size() -
            (std::to_string(out[i + 1].row) + std::to_string(out[i + 1].column)).size() - 4);
    }
    return out;
}

TEST(HelpBox, At80x24) {
    const std::vector<Piece> p = pieces(help_bytes(24, 80));
    ASSERT_EQ(p.size(), 23u); // two borders and 21 table rows
    for (size_t i = 0; i < p.size(); i++) {
        EXPECT_EQ(p[i].row, static_cast<int>(i) + 1);
        EXPECT_EQ(p[i].column, 6);
    }
    EXPECT_EQ(p[0].bytes, bg + "\u250c" + repeated("\u2500", 27) + "\x1b[1m vemmit keys \x1b[22m" +
                              repeated("\u2500", 27) + "\u2510");
    EXPECT_EQ(p[1].bytes, bg + bar + "\x1b[1m normal mode\x1b[22m" + std::string(55, ' ') + bar);
    EXPECT_EQ(p[2].bytes,
              bg + bar + "\x1b[96m h j k l, arrows   \x1b[39mmove" + std::string(44, ' ') + bar);
    EXPECT_EQ(p[15].bytes, bg + bar + "\x1b[1m \x1b[22m" + std::string(66, ' ') + bar); // row 14
    EXPECT_EQ(p[21].bytes, bg + bar + "\x1b[96m :wq  :x           \x1b[39msave and quit" +
                               std::string(35, ' ') + bar); // table row 20, the last shown
    EXPECT_EQ(p[22].bytes, bg + "\u2514" + repeated("\u2500", 25) +
                               "\x1b[1m any key closes \x1b[22m" + repeated("\u2500", 26) +
                               "\u2518");
}

TEST(HelpBox, ATallWideConsoleShowsTheWholeTableCentred) {
    const std::vector<Piece> p = pieces(help_bytes(40, 120));
    ASSERT_EQ(p.size(), 31u);
    EXPECT_EQ(p[0].row, 5); // (39 - 31) / 2 rows above
    EXPECT_EQ(p[0].column, 26);
    EXPECT_EQ(p[30].row, 35);
    EXPECT_EQ(p[29].bytes, bg + bar + "\x1b[96m :help  F1         \x1b[39mthis box" +
                               std::string(40, ' ') + bar);
}

TEST(HelpBox, ANarrowConsoleCutsEveryRow) {
    const std::vector<Piece> p = pieces(help_bytes(24, 40));
    EXPECT_EQ(p[0].column, 1);
    EXPECT_EQ(p[0].bytes, bg + "\u250c" + repeated("\u2500", 12) + "\x1b[1m vemmit keys \x1b[22m" +
                              repeated("\u2500", 13) + "\u2510"); // the odd dash on the right
    EXPECT_EQ(p[9].bytes, bg + bar + "\x1b[96m i a  I A  o O     \x1b[39minsert: before, aft" +
                              bar); // 38 characters
}

TEST(HelpBox, LowAndTinyConsoles) {
    // 10x20: 9 rows from the top, 7 table rows, each cut to 18 characters.
    std::vector<Piece> p = pieces(help_bytes(10, 20));
    ASSERT_EQ(p.size(), 9u);
    EXPECT_EQ(p[0].bytes, bg + "\u250c" + repeated("\u2500", 2) + "\x1b[1m vemmit keys \x1b[22m" +
                              repeated("\u2500", 3) + "\u2510");
    EXPECT_EQ(p[2].bytes, bg + bar + "\x1b[96m h j k l, arrows  \x1b[39m" + bar);
    EXPECT_EQ(p[8].bytes, bg + "\u2514\u2500\x1b[1m any key closes \x1b[22m\u2500\u2518");
    // Three rows or fewer: only the borders.
    for (const uint64_t rows : {1, 2, 3}) {
        p = pieces(help_bytes(rows, 80));
        ASSERT_EQ(p.size(), 2u) << rows;
        EXPECT_EQ(p[1].row, static_cast<int>(rows > 1 ? rows - 1 : 1)) << rows;
    }
    // One column: no room inside, the titles cut to nothing.
    p = pieces(help_bytes(24, 1));
    EXPECT_EQ(p[0].bytes, bg + "\u250c\x1b[1m\x1b[22m\u2510");
    EXPECT_EQ(p[1].bytes, bg + bar + "\x1b[1m\x1b[22m" + bar);
}

TEST(HelpBox, F1AndHelpOpenItAndAnyKeyOnlyClosesIt) {
    CaseSession s("abc");
    s.keys(std::string(1, char(KeyF1)));
    EXPECT_TRUE(s.editor().help_visible);
    EXPECT_NE(s.session.frame().find(" vemmit keys "), std::string::npos);
    s.keys(std::string(1, char(KeyF1)));
    EXPECT_FALSE(s.editor().help_visible);
    s.session.command("help");
    EXPECT_TRUE(s.editor().help_visible);
    s.keys("x");
    EXPECT_FALSE(s.editor().help_visible);
    EXPECT_EQ(joined_lines(s.buffer()), "abc"); // the x only closed the box
    s.session.command("h");
    EXPECT_TRUE(s.editor().help_visible);
    s.keys(":");
    EXPECT_FALSE(s.editor().command_line.open);
    // F1 while typing a command line: the box over it, the text kept.
    s.keys(":w" + std::string(1, char(KeyF1)));
    EXPECT_TRUE(s.editor().help_visible);
    EXPECT_TRUE(s.editor().command_line.open);
    const std::string frame = s.session.frame();
    EXPECT_EQ(frame.find("\x1b[?25h"), std::string::npos); // the cursor stays hidden
    s.keys("q");
    EXPECT_FALSE(s.editor().help_visible);
    s.keys("\n");
    EXPECT_EQ(s.session.message(), "1 lines written");
}

} // namespace
