// Undo and redo through the main loop's event step: what one step is (a command with its
// count, a whole insertion, a Visual operator), the messages at both ends, the history
// limit by the text's size and by memory, each buffer's own history across switches, and
// the property that undoing everything and redoing it again is the identity.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "editor/undo.h"
#include "tests/unit/editor/command_cases.h"
#include "tests/unit/editor/fresh_heap.h"

namespace {

constexpr Mode N = Mode::Normal;
constexpr Mode I = Mode::Insert;
const std::string esc = "\x1b";
const std::string redo_key = "\x12"; // Ctrl+R
const std::string down = "\x81";
const std::string enter = "\n";
const std::string backspace = "\x7f";

// The text and cursor after the keys; the register and mode are checked too.
TEST(Undo, OneStepIsOneCommandOrOneWholeInsertion) {
    check_cases({
        // Insertions, from the key that entered Insert mode to Esc.
        {"abc", 0, 0, "ixyz" + esc + "u", "abc", 0, 0, "", N},
        {"abc", 0, 0, "ixyz" + esc + "u" + redo_key, "xyzabc", 0, 2, "", N},
        {"abc", 0, 1, "x" + std::string("i") + esc + "u", "abc", 0, 1, "c:b", N},
        {"abc", 0, 0, "o" + esc, "abc|", 1, 0, "", N},
        {"abc", 0, 0, "o" + esc + "u", "abc", 0, 0, "", N},
        {"ab", 0, 1, "i" + enter + backspace + backspace + "Z" + esc + "u", "ab", 0, 1, "", N},
        {"ab", 0, 0, "A" + enter + enter + "q" + enter + esc + "u", "ab", 0, 0, "", N},
        {"ab|cd", 0, 0, "iX" + down + "Y" + esc, "Xab|cYd", 1, 1, "", N},
        {"ab|cd", 0, 0, "iX" + down + "Y" + esc + "u", "ab|cd", 0, 0, "", N},
        {"foo bar", 0, 0, "cwxy" + esc + "u", "foo bar", 0, 0, "c:foo", N},
        {"foo bar", 0, 4, "Cz" + esc + "u", "foo bar", 0, 4, "c:bar", N},
        {"  a|b", 1, 0, "ccq" + esc + "u", "  a|b", 1, 0, "l:b", N},
        // Operators with counts and paste are one step each.
        {"a|b|c|d", 0, 0, "3ddu", "a|b|c|d", 0, 0, "l:a|b|c", N},
        {"abcdefg", 0, 1, "5xu", "abcdefg", 0, 1, "c:bcdef", N},
        {"abc", 0, 0, "yl2p", "aaabc", 0, 2, "c:a", N},
        {"abc", 0, 0, "yl2pu", "abc", 0, 0, "c:a", N},
        {"a|b", 0, 0, "yyj3pu", "a|b", 1, 0, "l:a", N},
        {"a|b|c|d", 0, 0, "d2ju", "a|b|c|d", 0, 0, "l:a|b|c", N},
        {"a|b|c|d|e", 2, 0, "ggdGu", "a|b|c|d|e", 0, 0, "l:a|b|c|d|e", N},
        {"hello world", 0, 0, "vlldu", "hello world", 0, 2, "c:hel", N},
        {"hello|world", 0, 3, "vjcX" + esc + "u", "hello|world", 1, 3, "c:lo\nworl", N},
        // Two steps back, then more than there is; motions and yanks record nothing.
        {"a|b|c", 0, 0, "dddd2u", "a|b|c", 0, 0, "l:b", N},
        {"a|b|c", 0, 0, "dddd3u", "a|b|c", 0, 0, "l:b", N},
        {"abc|def", 0, 0, "xjlywu", "abc|def", 0, 0, "c:ef", N},
        {"abcd", 0, 0, "xxx3u3" + redo_key, "d", 0, 0, "c:c", N},
        {"abcd", 0, 0, "xxx2u" + redo_key, "cd", 0, 0, "c:c", N},
        // A change after an undo empties the redo history.
        {"abc", 0, 0, "xux" + redo_key, "bc", 0, 0, "c:a", N},
        // Undo at the empty history, and undo of the only line's deletion.
        {"abc", 0, 1, "uu", "abc", 0, 1, "", N},
        {"abc", 0, 1, "ddu", "abc", 0, 1, "l:abc", N},
        // Insert mode stays open: no step yet, the pending one closes at Esc.
        {"abc", 0, 0, "ix", "xabc", 0, 1, "", I},
    });
}

TEST(Undo, TheMessagesAtBothEndsOfTheHistory) {
    CaseSession s("abc");
    s.keys("u");
    EXPECT_EQ(s.session.message(), "already at the oldest change");
    s.keys(redo_key);
    EXPECT_EQ(s.session.message(), "already at the newest change");
    s.keys("ix" + esc + "u" + redo_key);
    EXPECT_EQ(s.session.message(), "");
    s.keys(redo_key);
    EXPECT_EQ(s.session.message(), "already at the newest change");
    s.keys("2u");
    EXPECT_EQ(joined_lines(s.buffer()), "abc"); // the one step there was
    EXPECT_EQ(s.session.message(), "already at the oldest change");
}

TEST(Undo, ReturningToTheSavedTextMakesTheBufferClean) {
    CaseSession s("abc");
    s.session.command("w");
    s.keys("x");
    EXPECT_TRUE(has_unsaved_changes(s.buffer()));
    s.keys("u");
    EXPECT_FALSE(has_unsaved_changes(s.buffer()));
    EXPECT_EQ(s.session.frame().find(" [+]"), std::string::npos);
    s.keys(redo_key);
    EXPECT_TRUE(has_unsaved_changes(s.buffer()));
}

TEST(Undo, EachBufferKeepsItsOwnHistoryAcrossSwitches) {
    files({{"a.txt", "aaa\n"}, {"b.txt", "bbb\n"}});
    EditorSession s("a.txt b.txt");
    s.type("xu");
    s.command("bn");
    s.type("dd");
    s.command("bp");
    s.type(redo_key);
    EXPECT_EQ(lines_of(current_buffer(s.editor)), (std::vector<std::string>{"aa"}));
    s.command("bn");
    EXPECT_EQ(lines_of(current_buffer(s.editor)), (std::vector<std::string>{""}));
    s.type("u");
    EXPECT_EQ(lines_of(current_buffer(s.editor)), (std::vector<std::string>{"bbb"}));
    s.type("u");
    EXPECT_EQ(s.message(), "already at the oldest change");
    s.command("bp");
    s.type("uu");
    EXPECT_EQ(lines_of(current_buffer(s.editor)), (std::vector<std::string>{"aaa"}));
    EXPECT_EQ(s.message(), "already at the oldest change");
}

TEST(Undo, CommandsOfTheCommandLineAreNotRecorded) {
    CaseSession s("abc");
    s.keys("x");
    s.session.command("w");
    s.session.command("noh");
    s.keys("u");
    EXPECT_EQ(joined_lines(s.buffer()), "abc");
    s.keys("u");
    EXPECT_EQ(s.session.message(), "already at the oldest change");
}

TEST(HistoryLimit, FollowsTheTextsSize) {
    const std::vector<std::pair<uint64_t, uint64_t>> cases = {
        {1, 1000},   {254, 1000}, {255, 996},  {300, 851},    {1000, 260},
        {10000, 26}, {26206, 10}, {39347, 10}, {1572864, 10},
    };
    for (const auto& [lines, limit] : cases) EXPECT_EQ(history_limit(lines), limit) << lines;
}

// With 300 lines the limit is 851: the 852nd step drops the oldest one.
TEST(HistoryLimit, ThePushPastTheLimitDropsTheOldestStep) {
    std::string text = std::string(900, 'x');
    for (int i = 1; i < 300; i++) text += "|";
    CaseSession s(text);
    for (int i = 0; i < 852; i++) s.keys("x");
    EXPECT_EQ(s.buffer().history.undo_stack.length, 851u);
    for (int i = 0; i < 851; i++) s.keys("u");
    EXPECT_EQ(s.session.message(), "");
    EXPECT_EQ(s.buffer().lines[0]->code_points.length, 899u);
    s.keys("u");
    EXPECT_EQ(s.session.message(), "already at the oldest change");
}

// Lines of 300000 characters: a step that copies one keeps its old 1.2 MB (a 2 MiB block)
// alive, so the room holds the newest of them only, and what cannot be held is dropped
// oldest first.
TEST(HistoryLimit, MemoryBoundsTheStepsThatKeepLargeLines) {
    run_on_fresh_heap([] {
        const std::string line(300000, 'y');
        CaseSession s(line + "|" + line + "|" + line + "|" + line);
        const uint64_t step_bytes = s.buffer().lines[0]->code_points.capacity * 4;
        const uint64_t fitting =
            history_bytes_limit / step_bytes - (history_bytes_limit % step_bytes == 0);
        ASSERT_LT(fitting, 4u);
        for (uint64_t row = 0; row < 4; row++) {
            set_cursor(s.buffer(), Mode::Normal, row, 0, WantColumn::Update);
            s.keys("x");
        }
        EXPECT_EQ(s.buffer().history.undo_stack.length, fitting);
        for (uint64_t i = 0; i < fitting; i++) s.keys("u");
        for (uint64_t row = 0; row < 4; row++) {
            const uint64_t expected = row < 4 - fitting ? 299999 : 300000;
            EXPECT_EQ(s.buffer().lines[row]->code_points.length, expected) << row;
        }
        s.keys("u");
        EXPECT_EQ(s.session.message(), "already at the oldest change");
    });
}

// A change whose old text alone outgrows the history's room is kept all the same, alone:
// the older steps go, and u brings the change back.
TEST(HistoryLimit, AChangeLargerThanTheRoomIsKeptAlone) {
    run_on_fresh_heap([] {
        const std::string huge(MAX_FILE_SIZE - 10, 'z');
        CaseSession s("ab|" + huge);
        s.keys("x");
        EXPECT_EQ(s.buffer().history.undo_stack.length, 1u);
        s.keys("jx");
        EXPECT_EQ(s.session.message(), "");
        EXPECT_EQ(s.buffer().lines[1]->code_points.length, huge.size() - 1);
        EXPECT_EQ(s.buffer().history.undo_stack.length, 1u);
        s.keys("u");
        EXPECT_EQ(s.session.message(), "");
        EXPECT_EQ(s.buffer().lines[1]->code_points.length, huge.size());
        EXPECT_EQ(joined_lines(s.buffer()).substr(0, 4), "b|zz");
        s.keys("u");
        EXPECT_EQ(s.session.message(), "already at the oldest change");
    });
}

// Whatever a run of commands did, undoing all of it gives the text it started from and
// redoing all of it gives the text it ended with, cursor included.
TEST(UndoProperty, UndoingEverythingAndRedoingItIsTheIdentity) {
    const std::vector<std::string> commands = {
        "x",
        "dd",
        "p",
        "P",
        "ofoo" + esc,
        "Obar" + esc,
        "cwab" + esc,
        "yyp",
        "3x",
        "vjd",
        "j",
        "k",
        "w",
        "G",
        "gg",
        "A!" + enter + "  z" + esc,
        "D",
        "2dd",
        "yw",
        "$p",
        "ib" + backspace + "\x86" + esc,
        "cc" + esc,
        "vlc" + enter + esc,
        "2P",
        "e",
    };
    std::mt19937_64 random(2966);
    for (int round = 0; round < 40; round++) {
        CaseSession s("fn main() {|    let x = 1;|    x + 2|}|");
        const std::string start = joined_lines(s.buffer());
        for (int i = 0; i < 30; i++) s.keys(commands[random() % commands.size()]);
        const std::string end = joined_lines(s.buffer());
        const Position end_cursor = {s.buffer().cursor_row, s.buffer().cursor_col};
        const uint64_t end_change = s.buffer().change_id;
        const uint64_t steps = s.buffer().history.undo_stack.length;
        for (uint64_t i = 0; i < steps; i++) s.keys("u");
        EXPECT_EQ(joined_lines(s.buffer()), start) << round;
        EXPECT_EQ(s.buffer().change_id, 0u) << round;
        s.keys("u");
        EXPECT_EQ(s.session.message(), "already at the oldest change");
        for (uint64_t i = 0; i < steps; i++) s.keys(redo_key);
        EXPECT_EQ(joined_lines(s.buffer()), end) << round;
        EXPECT_EQ(s.buffer().cursor_row, end_cursor.row) << round;
        EXPECT_EQ(s.buffer().cursor_col, end_cursor.col) << round;
        EXPECT_EQ(s.buffer().change_id, end_change) << round;
        s.keys(redo_key);
        EXPECT_EQ(s.session.message(), "already at the newest change");
    }
}

// A snapshot keeps the lines it replaced as they were: writing the text afterwards copies
// a line the history holds, and never changes the history's copy.
TEST(UndoProperty, LaterEditsNeverReachTheKeptLines) {
    CaseSession s("one|two|three");
    s.keys("jx");       // wo
    s.keys("ix" + esc); // xwo
    s.keys("u");
    EXPECT_EQ(joined_lines(s.buffer()), "one|wo|three");
    s.keys("u");
    EXPECT_EQ(joined_lines(s.buffer()), "one|two|three");
    s.keys(redo_key + redo_key);
    EXPECT_EQ(joined_lines(s.buffer()), "one|xwo|three");
}

// Undo keeps the highlighter states of the lines before the first line it changes; a
// change that opens or closes a comment there colours every later line anew.
TEST(UndoProperty, TheColoursAfterUndoAndRedoAreTheColoursFromScratch) {
    std::string text = "fn a() {}";
    for (int i = 0; i < 40; i++) text += "|let x" + std::to_string(i) + " = 1; // n";
    text += "|/* open|still comment|*/ fn b() {}|let y = 2;";
    // The text rows of a frame (the status row differs: the fresh session is clean).
    auto rows_of = [](const std::string& frame) { return frame.substr(0, frame.find("\x1b[7m")); };
    // The text rows of a fresh session on `joined`, with the same view and cursor as `s`.
    auto from_scratch = [&rows_of](const std::string& joined, EditorSession& s) {
        files({{"t.rs", file_of(joined)}});
        EditorSession fresh("t.rs", 12, 40);
        current_buffer(fresh.editor).top_row = current_buffer(s.editor).top_row;
        current_buffer(fresh.editor).cursor_row = current_buffer(s.editor).cursor_row;
        current_buffer(fresh.editor).cursor_col = current_buffer(s.editor).cursor_col;
        return rows_of(fresh.frame());
    };
    const std::vector<std::string> edits = {"Gkkkdd",        "Gkkdd",  "ggjjo/*" + esc,
                                            "42GA */" + esc, "40G3dd", "GOx /* y" + esc};
    for (const std::string& edit : edits) {
        files({{"t.rs", file_of(text)}});
        EditorSession s("t.rs", 12, 40);
        s.type("G");
        (void)s.frame(); // the cache reaches the end of the file
        s.type(edit);
        const std::string changed = joined_lines(current_buffer(s.editor));
        ASSERT_NE(changed, text) << edit;
        (void)s.frame();
        s.type("u");
        const std::string undone = s.frame();
        EXPECT_EQ(joined_lines(current_buffer(s.editor)), text) << edit;
        EXPECT_EQ(rows_of(undone), from_scratch(text, s)) << edit;
        s.type(redo_key);
        const std::string redone = s.frame();
        EXPECT_EQ(rows_of(redone), from_scratch(changed, s)) << edit;
    }
}

} // namespace
