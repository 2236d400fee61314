// The line lexer as tables: a line and the state it starts in, the class of every code point
// (one letter each) and the state it ends in. Then the properties: the same input gives the
// same output, and a cache kept up by the edit primitives equals a cache built from scratch.
#include "editor/highlight.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

#include "editor/buffer.h"
#include "editor/highlight_cache.h"
#include "runtime/count_of.h"
#include "tests/unit/editor/editor_support.h"

namespace {

// One letter per class, in class order: Plain, Keyword, TypeName, StringLiteral, Comment,
// NumberLiteral, MacroName, Attribute, Heading, CodeSpan, BlockMarker, LinkSpan, Strong.
constexpr char class_letters[] = ".KTSCNMAHOBLW";
// The array also holds the terminating zero, hence the minus 1: 13 letters for 13 classes. A class
// added without its letter stops the build here, where scan would otherwise index past the
// letters.
static_assert(sizeof class_letters - 1 == colour_class_count);

// The state outside any comment, string or fence equals the state a file starts in, so the tables
// use this one name both for where a line starts and for where it ends.
constexpr HighlightState code = file_start_state;
constexpr HighlightState comment(uint8_t depth) {
    return {ScanState::InBlockComment, depth};
}
constexpr HighlightState string = {ScanState::InString, 0};
// hashes is the number of # the closing quote must carry. After r##" the state is raw(2): the line
// "# still stays inside the string, while x"## closes it.
constexpr HighlightState raw(uint8_t hashes) {
    return {ScanState::InRawString, hashes};
}
constexpr HighlightState fence = {ScanState::InFence, 0};

// classes has one letter per code point, not per byte: "Été ñ1 x²" takes 13 bytes in UTF-8 but
// expects 9 letters.
struct Case {
    std::string line;
    HighlightState start;
    std::string classes;
    HighlightState end;
};

struct Outcome {
    std::string classes;
    HighlightState end;
};

// Runs one line through the lexer and turns the result into plain strings. The letters are copied
// into the outcome before both vectors are freed, so the caller has nothing to release.
Outcome scan(Language language, const std::string& line, HighlightState start) {
    Vector<uint32_t> points = points_of(line);
    Vector<ColourClass> classes;
    const HighlightState end = highlight_line(language, points, start, classes);
    Outcome out{std::string(classes.length, '?'), end};
    for (size_t i = 0; i < classes.length; i++) {
        // The numeric value of a class is its index into class_letters, so the letters must stay
        // in the order of the enum.
        out.classes[i] = class_letters[static_cast<size_t>(classes.data[i])];
    }
    vector_free(points);
    vector_free(classes);
    return out;
}

// Writes both parts of a state, so two states that differ only in comment depth or hash count
// compare as different, and a failed check prints readable text.
std::string state_name(HighlightState s) {
    return std::to_string(static_cast<int>(s.state)) + "/" + std::to_string(s.extra);
}

// Taking the table by reference to an array lets the compiler deduce its length; as a plain
// pointer it could not be walked by the range loop.
template <size_t count>
void expect_cases(Language language, const Case (&cases)[count]) {
    for (const Case& c : cases) {
        const Outcome out = scan(language, c.line, c.start);
        // A mismatch does not stop the loop, so one run reports every wrong row, each named by its
        // line.
        EXPECT_EQ(out.classes, c.classes) << c.line;
        EXPECT_EQ(state_name(out.end), state_name(c.end)) << c.line;
    }
}

TEST(HighlightRust, ClassesTokens) {
    const Case cases[] = {
        {"fn main() {", code, "KK.........", code},
        {"let s = r##\"abc", code, "KKK.....SSSSSSS", raw(2)},
        {"\"# still", raw(2), "SSSSSSSS", raw(2)},
        {"x\"## y", raw(2), "SSSS..", code},
        {"r\"a\\\" b", code, "SSSSS..", code},
        {"br\"x\" b\"y\"", code, "SSSSS..SSS", code},
        {"r#x", code, "...", code},
        {"'a 'a' '\\n'", code, "AA.SSS.SSSS", code},
        {"&'static str", code, ".AAAAAAA.TTT", code},
        {"println!(x)", code, "MMMMMMMM...", code},
        {"x!=y x!", code, ".....MM", code},
        {"Vec String MAX u8 Self", code, "TTT.TTTTTT.TTT.TT.KKKK", code},
        {"Été ñ1 x²", code, "TTT......", code},
        {"#[derive(Debug)] struct", code, "AAAAAAAAAAAAAAAA.KKKKKK", code},
        {"#![allow(x)]", code, "AAAAAAAAAAAA", code},
        {"#[a[b]] x # y", code, "AAAAAAA......", code},
        {"#[cfg(x", code, "AAAAAAA", code},
        {"\"a\\\"b\" c", code, "SSSSSS..", code},
        {"\"open", code, "SSSSS", string},
        {"still\" x", string, "SSSSSS..", code},
        {"x // y", code, "..CCCC", code},
        {"/* a /* b */ c */", code, "CCCCCCCCCCCCCCCCC", code},
        {"a /* b", code, "..CCCC", comment(1)},
        {"/* /* */", code, "CCCCCCCC", comment(1)},
        {"c */ d", comment(1), "CCCC..", code},
        {"*/ */ x", comment(2), "CCCCC..", code},
        {"1.0e-5 1..2 0x1F 1_000 3u8", code, "NNNNNN.N..N.NNNN.NNNNN.NNN", code},
        {"a.5 x1", code, "..N...", code},
        // An exponent's sign belongs to a decimal number, right after its digits, with a
        // digit after it.
        {"1.5e-3f32 2E+10 1e_-3 1e-_3", code, "NNNNNNNNN.NNNNN.NNN.N.NNNNN", code},
        {"0x1e-3 1usize-1 1e-x x1e-3", code, "NNNN.N.NNNNNN.N.NN.......N", code},
        {"", string, "", string},
        {"", comment(3), "", comment(3)},
        {"", raw(1), "", raw(1)},
        {"fn", fence, "KK", code},
    };
    expect_cases(Language::Rust, cases);
}

TEST(HighlightC, ClassesTokens) {
    const Case cases[] = {
        {"/* a /* b */ c */", code, "CCCCCCCCCCCC.....", code},
        {"MAX size_t uint8_t X", code, "MMM.TTTTTT.TTTTTTT..", code},
        {"_t a_t __ _1 _x", code, "TT.TTT.MM.MM...", code},
        {"É ÉÉ Ér", code, "M.MM...", code},
        {"#include <stdio.h>", code, "MMMMMMMM.SSSSSSSSS", code},
        {"#  include <a.h> x", code, "MMMMMMMMMM.SSSSS..", code},
        {"#xinclude <a>", code, "MMMMMMMMM.SSS", code},
        {"#include <a.h", code, "MMMMMMMM.SSSS", code},
        {"#include \"a.h\"", code, "MMMMMMMM.SSSSS", code},
        {"#define MAX 10", code, "MMMMMMM.MMM.NN", code},
        {"  #if X", code, "..MMM..", code},
        {"x # y", code, ".....", code},
        {"static int x = 'a';", code, "KKKKKK.TTT.....SSS.", code},
        {"char c = '\\'';", code, "TTTT.....SSSS.", code},
        {"'open", code, "SSSSS", code},
        {"NULL sizeof unsigned bool", code, "KKKK.KKKKKK.TTTTTTTT.TTTT", code},
        {"\"open", code, "SSSSS", code},
        {"\"open\\", code, "SSSSSS", string},
        {"goes on\" x", string, "SSSSSSSS..", code},
        {"", string, "", code},
        {"", comment(1), "", comment(1)},
        {"r\"x\" 'a", code, ".SSS.SS", code},
        {"#[x]", code, "M...", code},
        // Numbers are preprocessing numbers: e, E, p and P take a sign after them.
        {"1.5e-3f 0x1.8p-3 0xE+1 1e+", code, "NNNNNNN.NNNNNNNN.NNNNN.NNN", code},
        {"x-1.5E+3 a+1 1-2", code, "..NNNNNN...N.N.N", code},
    };
    expect_cases(Language::C, cases);
}

// Markers count only when complete: seven # make no heading, an unclosed ** or backtick stays
// plain, and a space between ] and ( breaks a link. Both fence markers lead to the same state,
// which does not record which one opened it, so ~~~ closes a fence begun with either.
TEST(HighlightMarkdown, ClassesLines) {
    const Case cases[] = {
        {"### Title", code, "HHHHHHHHH", code},
        {"\t# x", code, "HHHH", code},
        {"#", code, "H", code},
        {"####### x", code, ".........", code},
        {"#x", code, "..", code},
        {"> > - item", code, "B.B.B.....", code},
        {"   > q", code, "...B..", code},
        {"1. one", code, "BB....", code},
        {"12) x", code, "BBB..", code},
        {"-x", code, "..", code},
        {"-", code, "B", code},
        {"* a", code, "B..", code},
        {"**a** `b` [c](d)", code, "WWWWW.OOO.LLLLLL", code},
        {"**a", code, "...", code},
        {"****", code, "WWWW", code},
        {"`a", code, "..", code},
        {"[a] (b) [c](d", code, ".............", code},
        {"- **x** y", code, "B.WWWWW..", code},
        {"```rust", code, "OOOOOOO", fence},
        {"  ~~~", code, "OOOOO", fence},
        {"# not a heading in code", fence, "OOOOOOOOOOOOOOOOOOOOOOO", fence},
        {"", fence, "", fence},
        {"~~~", fence, "OOO", code},
        {"``", code, "OO", code},
    };
    expect_cases(Language::Markdown, cases);
}

// The vector holds 10 classes after the first line and must hold exactly 2 after the second; a
// lexer that only grew or appended to it would leave old classes behind.
TEST(Highlight, ReusesALongerClassVectorForAShorterLine) {
    Vector<ColourClass> classes;
    Vector<uint32_t> long_line = points_of("let x = 1;");
    Vector<uint32_t> short_line = points_of("42");
    (void)highlight_line(Language::Rust, long_line, code, classes);
    (void)highlight_line(Language::Rust, short_line, code, classes);
    // Must stop the test on failure, as the next checks index the first two elements.
    ASSERT_EQ(classes.length, 2u);
    EXPECT_EQ(classes.data[0], ColourClass::NumberLiteral);
    EXPECT_EQ(classes.data[1], ColourClass::NumberLiteral);
    vector_free(long_line);
    vector_free(short_line);
    vector_free(classes);
}

// Paths are not split at slashes: for dir.rs/file the text after the last dot is "rs/file", which
// matches no language. Matching respects case, so A.RS has none.
TEST(LanguageOfPath, TakesTheTextAfterTheLastDot) {
    const struct {
        const char* path;
        Language language;
    } cases[] = {
        {"main.rs", Language::Rust},
        {"src/lib.rs", Language::Rust},
        {".rs", Language::Rust},
        {"a.c", Language::C},
        {"x.h", Language::C},
        {"README.md", Language::Markdown},
        {"notes.markdown", Language::Markdown},
        {"a.tar.md", Language::Markdown},
        {"A.RS", Language::None},
        {"x.", Language::None},
        {"Makefile", Language::None},
        {"dir.rs/file", Language::None},
        {"x.cc", Language::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(language_of_path(text_of(std::string(c.path))), c.language) << c.path;
    }
}

// Lines made of the pieces the lexers care about, so that random lines open and close
// comments, strings, raw strings and fences often.
std::string random_line(std::mt19937& random) {
    static const char* const pieces[] = {
        "/*", "*/", "\"",  "\\", "r#\"", "\"#", "'", "a",          "Ab",
        " ",  "#",  "[",   "]",  "(",    ")",   "`", "```",        "~~~",
        "**", "//", "1.5", "x!", "> ",   "- ",  "é", "#include <", ">",
    };
    std::string line;
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; i++) line += pieces[random() % count_of(pieces)];
    return line;
}

// Every start state, as the cache would hold them, and a cache built line by line from the
// file's start.
std::vector<std::string> states_from_scratch(Language language, const Buffer& buffer) {
    std::vector<std::string> states;
    Vector<ColourClass> classes;
    HighlightState state = file_start_state;
    for (const Line* line : buffer.lines) {
        // Stored before the line is scanned, so entry i is the state line i starts in. The end
        // state of the last line is not recorded, which leaves one entry per line.
        states.push_back(state_name(state));
        state = highlight_line(language, line->code_points, state, classes);
    }
    vector_free(classes);
    return states;
}

std::vector<std::string> cached_states(const HighlightCache& cache) {
    std::vector<std::string> states;
    for (const HighlightState s : cache.states) states.push_back(state_name(s));
    return states;
}

// The cache is reset once per language and afterwards touched only by the edits and by the
// extension to the last line, so a state an edit wrongly left in place shows up as a difference.
TEST(HighlightCache, KeptUpByTheEditPrimitivesEqualsAScanFromScratch) {
    // The fixed seed makes a failing step come up again on the next run.
    std::mt19937 random(20261222);
    for (const Language language : {Language::Rust, Language::C, Language::Markdown}) {
        std::string text;
        for (int i = 0; i < 40; i++) text += random_line(random) + "\n";
        Buffer buffer = buffer_of(text);
        HighlightCache cache;
        highlight_cache_reset(cache);
        Vector<ColourClass> classes;
        for (int step = 0; step < 300; step++) {
            // Fills the cache up to the last row, without which the two lists could differ in
            // length. The buffer must keep at least one line through all edits, as the remainder
            // taken below would otherwise divide by zero.
            highlight_cache_extend(cache, language, buffer.lines, buffer.lines.length - 1, classes);
            // Step 0 checks the cache filled from empty, and each later step checks what the edit
            // before it left. It stops at the first difference because later edits build on that
            // state.
            ASSERT_EQ(cached_states(cache), states_from_scratch(language, buffer)) << step;
            const uint64_t row = random() % buffer.lines.length;
            const uint64_t length = buffer.lines[row]->code_points.length;
            // The range includes length itself, so edits also happen at the end of a line.
            const uint64_t col = length == 0 ? 0 : random() % (length + 1);
            if (random() % 2 == 0) {
                // About one piece in three ends in a line feed, which splits the line and moves
                // the rows below it.
                Vector<uint32_t> piece =
                    points_of(random_line(random) + (random() % 3 ? "" : "\n"));
                insert_text(buffer, cache, row, col, piece.data, piece.length);
                vector_free(piece);
            } else {
                // Ends on the same line or the next one (possibly past the last line).
                const uint64_t end_row = row + random() % 2;
                // From row 5, column 2, the end is column 2 to 5 of row 5 or column 0 to 3 of row
                // 6. The range can thus be empty, reach past the line's end or join two lines.
                const uint64_t end_col = (end_row == row ? col : 0) + random() % 4;
                Vector<uint32_t> removed =
                    delete_range(buffer, cache, {row, col}, {end_row, end_col});
                vector_free(removed);
            }
        }
        vector_free(classes);
        highlight_cache_free(cache);
        buffer_free(buffer);
    }
}

TEST(Highlight, SameInputGivesTheSameOutputAndOneClassPerCodePoint) {
    std::mt19937 random(7);
    for (int i = 0; i < 2000; i++) {
        const std::string line = random_line(random);
        for (const Language language : {Language::Rust, Language::C, Language::Markdown}) {
            // Draws from all five scan states with an extra of 0 to 3, including pairs the
            // language itself would not produce. A new scan state needs this 5 and the bound of 4
            // below raised together.
            const HighlightState start = {static_cast<ScanState>(random() % 5),
                                          static_cast<uint8_t>(random() % 4)};
            const Outcome first = scan(language, line, start);
            // Each scan starts with a new class vector, so only the arguments, or state hidden in
            // the lexer, could influence the result.
            const Outcome second = scan(language, line, start);
            EXPECT_EQ(first.classes, second.classes);
            EXPECT_EQ(state_name(first.end), state_name(second.end));
            // Counts code points rather than bytes: the piece "é" is two bytes but gets one class.
            EXPECT_EQ(first.classes.size(), decode(line).size());
            EXPECT_LE(static_cast<int>(first.end.state), 4);
        }
    }
}

} // namespace
