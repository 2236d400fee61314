// The text buffer: load and save through the fake kernel (byte for byte, replacement
// characters, the size limit, failures that leave the old file whole), the queries, and
// the edit primitives with their change ids, copy-on-write and highlight cache upkeep.
#include "editor/buffer.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/count_of.h"
#include "tests/support/fake_kernel.h"
#include "tests/unit/editor/editor_support.h"

namespace {

using Lines = std::vector<std::string>;

// Each test builds a Buffer from a string, runs one operation on it and compares lines, cursor,
// change ids or saved bytes. The load and save tests mostly go through round_trip, which resets
// the fake kernel, places the bytes, loads them, saves them and reads the fake file back. That
// kernel is one shared object, so a test that looks at its files, calls or handles resets it
// first. The edit tests keep a HighlightCache beside the buffer because the primitives update
// both, and they treat the vectors that come back as theirs to free.
const std::string path = "/home/file.txt";

// Takes the vector delete_range returns, which belongs to the caller, so a test that doesn't look
// at the removed text can still free it.
void drop(Vector<uint32_t> removed) {
    vector_free(removed);
}

// The outcome of one load with the bytes copied out of the vector. On an error the text is empty,
// so check error before reading anything into an empty text.
struct Loaded {
    ErrorKind error;
    std::string text;
};

Loaded load(const std::string& name) {
    Result<LoadedFile> r = load_file(text_of(name));
    if (!r.ok()) return {r.error, ""};
    Vector<uint8_t>& bytes = r.value.bytes;
    Loaded out{no_error, std::string(reinterpret_cast<char*>(bytes.data), bytes.length)};
    vector_free(bytes);
    return out;
}

// Puts the bytes on the fake disk, loads them into a buffer and saves that buffer back.
struct RoundTrip {
    Lines lines;
    bool ends_with_newline;
    std::string saved;
};

// A null content means the file doesn't exist, while an empty string means it exists with no
// bytes. Both must load without an error, since the check below covers them too.
RoundTrip round_trip(const std::string* content) {
    fake_kernel_reset();
    // The directory has to exist even when the file does not: saving under a missing directory
    // fails with NotFound.
    fake_kernel().directories.insert("/home");
    if (content != nullptr) fake_kernel().files[path] = *content;
    const Loaded loaded = load(path);
    EXPECT_EQ(loaded.error, no_error);
    Buffer buffer = buffer_of(loaded.text, path);
    // The lines and the newline flag are taken before the save, so they show what loading
    // produced. The saved bytes are filled in afterwards.
    RoundTrip out{lines_of(buffer), buffer.ends_with_newline, ""};
    EXPECT_EQ(save_buffer(buffer), no_error);
    // If the save had left no file, this lookup would add an empty one, so the failure appears as
    // an empty string in the caller's comparison.
    out.saved = fake_kernel().files[path];
    // Load and save have both run by now, so a handle that either of them left open would still be
    // listed here.
    EXPECT_TRUE(fake_kernel().handles.empty());
    buffer_free(buffer);
    return out;
}

TEST(LoadAndSave, KeepTheBytesOfEveryShapeOfFile) {
    const struct Case {
        const char* name;
        std::string content;
        Lines lines;
        bool ends_with_newline;
    } cases[] = {
        {"one letter", "a", {"a"}, false},
        {"one line", "a\n", {"a"}, true},
        {"an empty last line", "a\n\n", {"a", ""}, true},
        {"only line feeds", "\n\n\n", {"", "", ""}, true},
        {"CRLF line ends", "a\r\nb\r\n", {"a", "b"}, true},
        {"CRLF line ends, no final one", "a\r\n\r\nb", {"a", "", "b"}, false},
        {"CRLF and a CR before the last", "a\r\nb\r\r\n", {"a", "b\r"}, true},
        {"CRLF and one LF: LF ends", "a\r\nb\n", {"a\r", "b"}, true},
        {"a lone CR at the end", "x\r", {"x\r"}, false},
        {"NUL and tab bytes", std::string("a\0\tb\n", 5), {std::string("a\0\tb", 4)}, true},
        {"multi-byte text", "é€😀\nß", {"é€😀", "ß"}, false},
        {"a real U+FFFD", "\xEF\xBF\xBD\n", {"\xEF\xBF\xBD"}, true},
    };
    for (const Case& c : cases) {
        const RoundTrip r = round_trip(&c.content);
        EXPECT_EQ(r.lines, c.lines) << c.name;
        EXPECT_EQ(r.ends_with_newline, c.ends_with_newline) << c.name;
        EXPECT_EQ(r.saved, c.content) << c.name;
    }
}

TEST(LoadAndSave, AMissingOrEmptyFileIsOneEmptyLineThatSavesAsALineFeed) {
    const std::string empty;
    // The cast gives both entries the same type; a bare nullptr beside a pointer would leave the
    // list's element type undeduced.
    for (const std::string* content : {static_cast<const std::string*>(nullptr), &empty}) {
        const RoundTrip r = round_trip(content);
        EXPECT_EQ(r.lines, Lines{""});
        EXPECT_TRUE(r.ends_with_newline);
        // With no bytes to read, the buffer still has one empty line and its newline flag is set,
        // so saving writes that line's feed: zero bytes in, one byte out.
        EXPECT_EQ(r.saved, "\n");
    }
}

// Each byte that belongs to no character stays in its line as a raw-byte code point of its
// own, so that saving gives every byte back: Latin-1 text, the maximal invalid subparts of
// every kind, and invalid bytes beside valid characters.
TEST(LoadAndSave, KeepEveryByteThatIsNoCharacter) {
    const struct {
        std::string in;
        size_t raw; // raw-byte code points in the buffer
    } cases[] = {
        {"a\xFF"
         "b",
         1},
        {"Gr\xFC\xDF"
         "e aus K\xF6ln, caf\xE9\n",
         4},              // Latin-1
        {"a\xE2\x82", 2}, // incomplete at the end
        {"\xE2\x82"
         "a",
         2},                             // incomplete before a letter
        {"\xF1\x80\x80x", 3},            // three bytes of a four-byte form
        {"\xED\xA0\x80", 3},             // a surrogate: never a code point of the text
        {"\xF0\x80\x80", 3},             // overlong four-byte form
        {"\xF4\x90\x80\x80", 4},         // above U+10FFFF
        {"\xC0\xAF", 2},                 // overlong slash
        {"\x80\x80", 2},                 // lone continuation bytes
        {"\xC3\xA9\xC3\r\n\xFE\r\n", 2}, // with CRLF line ends
    };
    for (const auto& c : cases) {
        const RoundTrip r = round_trip(&c.in);
        EXPECT_EQ(r.saved, c.in) << testing::PrintToString(c.in);
        Buffer buffer = buffer_of(c.in);
        size_t raw = 0;
        for (const Line* line : buffer.lines) {
            for (const uint32_t p : line->code_points) raw += is_raw_byte(p);
        }
        EXPECT_EQ(raw, c.raw) << testing::PrintToString(c.in);
        EXPECT_TRUE(buffer.not_utf8);
        buffer_free(buffer);
    }
}

// Valid UTF-8 of every kind, with and without a final line feed.
std::string random_text(std::mt19937& random, bool valid) {
    static const std::string pieces[] = {
        "a", " ", "\t", "\n", "\r\n", "é", "€", "😀", "\r", "fn x() {}", std::string(1, '\0')};
    static const std::string invalid[] = {"\xFF", "\xE2\x82", "\xED\xA0\x80", "\xF0\x9F"};
    std::string text;
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; i++) {
        if (!valid && random() % 5 == 0) {
            text += invalid[random() % 4];
        } else {
            text += pieces[random() % count_of(pieces)];
        }
    }
    return text;
}

TEST(LoadAndSave, LoadThenSaveIsTheIdentityOnValidText) {
    // The fixed seed gives the same 300 texts on each run, so a failure can be repeated.
    std::mt19937 random(1);
    for (int i = 0; i < 300; i++) {
        const std::string text = random_text(random, true);
        if (text.empty()) continue; // an empty file saves as a line feed
        EXPECT_EQ(round_trip(&text).saved, text) << testing::PrintToString(text);
    }
}

TEST(LoadAndSave, ASecondRoundTripOfRepairedTextChangesNothing) {
    std::mt19937 random(2);
    for (int i = 0; i < 300; i++) {
        const std::string text = random_text(random, false);
        // The first trip may change the text by putting in replacement characters; its output is
        // what must then stay fixed. Empty texts need no skipping here: they become a single line
        // feed, which saves as itself.
        const std::string once = round_trip(&text).saved;
        EXPECT_EQ(round_trip(&once).saved, once) << testing::PrintToString(text);
    }
}

TEST(LoadFile, TakesAFileOfTheLimitAndRefusesOneByteMore) {
    fake_kernel_reset();
    // The limit is inclusive: exactly MAX_FILE_SIZE bytes must load whole, and one byte more must
    // be refused.
    fake_kernel().files["/big"] = std::string(MAX_FILE_SIZE, 'x');
    fake_kernel().files["/bigger"] = std::string(MAX_FILE_SIZE + 1, 'x');
    const Loaded fits = load("/big");
    EXPECT_EQ(fits.error, no_error);
    EXPECT_EQ(fits.text.size(), MAX_FILE_SIZE);
    EXPECT_EQ(load("/bigger").error, ErrorKind::TooLarge);
    EXPECT_EQ(fake_calls(KernelCall::read), 1); // the refused file is never read
    EXPECT_TRUE(fake_kernel().handles.empty());
}

TEST(LoadFile, ReportsKernelErrorsAndClosesWhatItOpened) {
    const struct {
        const char* name;
        KernelCall fail_call; // KernelCall::exit: no injected fault
        ErrorKind injected;
        const char* file;
        ErrorKind expected;
    } cases[] = {
        {"a directory", KernelCall::exit, no_error, "/dir", ErrorKind::IsADirectory},
        {"open fails", KernelCall::open, ErrorKind::NotPermitted, "/file", ErrorKind::NotPermitted},
        {"size fails", KernelCall::file_size, ErrorKind::IoError, "/file", ErrorKind::IoError},
        {"read fails", KernelCall::read, ErrorKind::FileSystemCorrupt, "/file",
         ErrorKind::FileSystemCorrupt},
        {"missing dir open", KernelCall::exit, no_error, "/no/x", no_error},
    };
    // A path under a missing directory loads like a missing file, without an error. For the size
    // and read faults the file is already open when the call fails, so the empty handle list
    // proves the error path closes it.
    for (const auto& c : cases) {
        fake_kernel_reset();
        fake_kernel().directories.insert("/dir");
        fake_kernel().files["/file"] = "text\n";
        // The fault is armed after the reset, which would otherwise be free to wipe it, and hits
        // the first call of that kind.
        if (c.fail_call != KernelCall::exit) fake_fail(c.fail_call, 1, c.injected);
        EXPECT_EQ(load(c.file).error, c.expected) << c.name;
        EXPECT_TRUE(fake_kernel().handles.empty()) << c.name;
    }
}

// The three cases are the three kernel calls of a save. When close fails the write has already
// succeeded, yet the old bytes must remain: new content replaces the file at the close, not at the
// write.
TEST(SaveBuffer, AFailedSaveLeavesTheOldFileWhole) {
    const struct {
        const char* name;
        KernelCall call;
        ErrorKind kind;
    } cases[] = {
        {"open fails", KernelCall::open, ErrorKind::ReadOnlyFileSystem},
        {"write fails", KernelCall::write, ErrorKind::NoSpaceLeft},
        {"commit fails", KernelCall::close, ErrorKind::IoError},
    };
    for (const auto& c : cases) {
        fake_kernel_reset();
        fake_kernel().directories.insert("/home");
        fake_kernel().files[path] = "old\ncontent\n";
        Buffer buffer = buffer_of("new text\n", path);
        // Makes the buffer differ from its saved state, with change id 1 against saved id 0, so
        // the checks below can tell whether save_buffer touched either number.
        bump_change(buffer);
        fake_fail(c.call, 1, c.kind);
        EXPECT_EQ(save_buffer(buffer), c.kind) << c.name;
        EXPECT_EQ(fake_kernel().files[path], "old\ncontent\n") << c.name;
        EXPECT_TRUE(fake_kernel().handles.empty()) << c.name;
        EXPECT_EQ(buffer.change_id, 1u);
        EXPECT_EQ(buffer.saved_change_id, 0u); // the caller's to set
        buffer_free(buffer);
    }
}

// The save is looked at once committed: a kernel that finishes a commit behind the
// program answers its failure at the next call on the path, and that is the save's answer.
TEST(SaveBuffer, WritesOnceAndCommitsOnlyAfterTheWrite) {
    fake_kernel_reset();
    Buffer buffer = buffer_of("one\ntwo", "/notes.md");
    ASSERT_EQ(save_buffer(buffer), no_error);
    EXPECT_EQ(fake_kernel().files["/notes.md"], "one\ntwo");
    const std::vector<KernelCall> expected = {KernelCall::open, KernelCall::write,
                                              KernelCall::close, KernelCall::stat};
    EXPECT_EQ(fake_kernel().calls, expected);
    fake_fail(KernelCall::stat, 1, ErrorKind::NoSpaceLeft);
    EXPECT_EQ(save_buffer(buffer), ErrorKind::NoSpaceLeft);
    EXPECT_EQ(save_buffer(buffer_of("", "/missing/dir/file")), ErrorKind::NotFound);
    buffer_free(buffer);
}

// ---------------------------------------------------------------------------------------
// Queries and the cursor

TEST(Queries, FirstNonBlankDisplayWidthAndColumnAtDisplay) {
    // Rows 0 to 5 are two blanks, a tab and x; three blanks; an empty line; a, tab, b; abcd, tab,
    // z; and three characters of two, three and one bytes. The tables below index these rows, so
    // changing the text means recomputing them.
    Buffer b = buffer_of("  \tx\n   \n\na\tb\nabcd\tz\né€x");
    EXPECT_EQ(first_non_blank(b, 0), 3u);
    EXPECT_EQ(first_non_blank(b, 1), 0u); // only blanks
    EXPECT_EQ(first_non_blank(b, 2), 0u); // empty
    EXPECT_EQ(first_non_blank(b, 3), 0u);
    // Here n counts characters, not bytes, and a tab runs to the next multiple of 4. In row 0 two
    // blanks reach column 2 and the tab fills up to 4. In row 4 the tab starts at 4 and so reaches
    // 8. An n beyond the line counts as its length: row 4 with n = 9 is still 9 wide.
    const struct {
        uint64_t row, n, width;
    } widths[] = {
        {0, 2, 2}, {0, 3, 4}, {0, 4, 5}, {3, 1, 1}, {3, 2, 4},  {3, 3, 5},
        {4, 4, 4}, {4, 5, 8}, {4, 9, 9}, {5, 3, 3}, {2, 10, 0}, {0, 0, 0},
    };
    for (const auto& w : widths) {
        EXPECT_EQ(display_width(b, w.row, w.n), w.width) << w.row << " " << w.n;
    }
    // A column inside a tab belongs to the tab: in row 3 it covers 1 to 3, so 1 and 3 both give
    // character 1, and 4 gives the b. A column beyond the text gives the line's length, here 3,
    // which is one past the last character.
    const struct {
        uint64_t row, want, col;
    } columns[] = {
        {3, 0, 0}, {3, 1, 1}, {3, 3, 1}, {3, 4, 2}, {3, 10, 3}, {2, 5, 0}, {4, 7, 4}, {4, 8, 5},
    };
    for (const auto& c : columns) {
        EXPECT_EQ(column_at_display(b, c.row, c.want), c.col) << c.row << " " << c.want;
    }
    buffer_free(b);
}

TEST(Queries, WideCharactersTakeTwoColumnsAndMarksNone) {
    // 日 本 at 0-1 and 2-3, e at 4 with its accent, a tab to 8, 😀 at 8-9, x at 10.
    Buffer b = buffer_of("日本e\u0301\t😀x\n");
    const uint64_t widths[] = {0, 2, 4, 5, 5, 8, 10, 11, 11};
    for (uint64_t n = 0; n < count_of(widths); n++) {
        EXPECT_EQ(display_width(b, 0, n), widths[n]) << n;
    }
    // Every display column lands on the character covering it, never on the accent.
    const uint64_t columns[] = {0, 0, 1, 1, 2, 4, 4, 4, 5, 5, 6, 7};
    for (uint64_t want = 0; want < count_of(columns); want++) {
        EXPECT_EQ(column_at_display(b, 0, want), columns[want]) << want;
    }
    buffer_free(b);
}

TEST(Cursor, ClampsToTheTextByMode) {
    // The row is clamped first and the column is then measured against that row: row 7 becomes 2,
    // where "xy" allows column 1. Insert mode may stand one past the last character, column 3 in
    // "abc", while Normal and Visual stop at 2. On an empty line the result is 0 in both modes, so
    // length minus one must not be taken there.
    const struct {
        uint64_t row, col;
        Mode mode;
        uint64_t want_row, want_col;
    } cases[] = {
        {0, 9, Mode::Normal, 0, 2}, {0, 9, Mode::Insert, 0, 3}, {0, 9, Mode::Visual, 0, 2},
        {1, 5, Mode::Normal, 1, 0}, {1, 5, Mode::Insert, 1, 0}, {7, 1, Mode::Normal, 2, 1},
    };
    for (const auto& c : cases) {
        Buffer b = buffer_of("abc\n\nxy\n");
        b.cursor_row = c.row;
        b.cursor_col = c.col;
        clamp_cursor(b, c.mode);
        EXPECT_EQ(b.cursor_row, c.want_row);
        EXPECT_EQ(b.cursor_col, c.want_col);
        buffer_free(b);
    }
}

TEST(Cursor, SetCursorTakesTheDisplayColumnUnlessToldToKeepIt) {
    Buffer b = buffer_of("\tabc\n");
    // The tab covers display columns 0 to 3 and the a sits at 4, so character 2 is at display
    // column 5. With Keep the cursor moves to 0 but the wanted column stays 5.
    set_cursor(b, Mode::Normal, 0, 2, WantColumn::Update);
    EXPECT_EQ(b.want_col, 5u);
    set_cursor(b, Mode::Normal, 0, 0, WantColumn::Keep);
    EXPECT_EQ(b.cursor_col, 0u);
    EXPECT_EQ(b.want_col, 5u);
    set_cursor(b, Mode::Normal, 3, 9, WantColumn::Update); // clamped first
    EXPECT_EQ(b.cursor_col, 3u);
    // Row 3 and column 9 become row 0 and character 3, the c, which is at display column 6.
    // Computing the wanted column from the unclamped position would give another number.
    EXPECT_EQ(b.want_col, 6u);
    buffer_free(b);
}

// ---------------------------------------------------------------------------------------
// Edit primitives

// A change id names one state of the text: every edit gets one never handed out before,
// so only going back to the saved state (as undo does) makes the buffer saved again, and
// an edit made after going back never passes for one that was undone.
TEST(BumpChange, EveryEditGetsAnIdNoEarlierStateHad) {
    Buffer b = buffer_of("x");
    EXPECT_FALSE(has_unsaved_changes(b));
    std::set<uint64_t> seen = {b.change_id};
    const uint64_t saved = b.change_id;
    for (int edit = 0; edit < 3; edit++) {
        bump_change(b);
        EXPECT_TRUE(has_unsaved_changes(b)) << edit;
        EXPECT_TRUE(seen.insert(b.change_id).second) << edit;
    }
    b.change_id = saved; // back to the saved state, as undo does
    EXPECT_FALSE(has_unsaved_changes(b));
    bump_change(b);
    EXPECT_TRUE(has_unsaved_changes(b));
    EXPECT_TRUE(seen.insert(b.change_id).second) << "an id of an undone state again";
    buffer_free(b);
}

TEST(InsertText, SplitsAtLineFeedsAndLeavesTheCursorAfterTheText) {
    // Text before the position stays on the first line and text after it moves behind the last
    // inserted piece: "x\ny" at column 2 of "abcd" gives "abx" and "ycd", with the cursor at 1, 1
    // between y and c. Cursor columns count characters, so the euro sign in the last case moves it
    // by one.
    const struct {
        std::string text;
        uint64_t row, col;
        std::string insert;
        Lines lines;
        uint64_t cursor_row, cursor_col;
    } cases[] = {
        {"abcd", 0, 2, "x\ny", {"abx", "ycd"}, 1, 1},
        {"z\nabcd", 1, 2, "x\ny", {"z", "abx", "ycd"}, 2, 1},
        {"abcdef", 0, 1, "x\ny", {"ax", "ybcdef"}, 1, 1},
        {"ab", 0, 1, "1\n2\n3", {"a1", "2", "3b"}, 2, 1},
        {"ab", 0, 0, "\n", {"", "ab"}, 1, 0},
        {"ab", 0, 2, "\n", {"ab", ""}, 1, 0},
        {"ab", 0, 2, "cd", {"abcd"}, 0, 4},
        {"ab", 0, 1, "", {"ab"}, 0, 1},
        {"", 0, 0, "\n\n", {"", "", ""}, 2, 0},
        {"a\nb", 0, 1, "é😀\n€", {"aé😀", "€", "b"}, 1, 1},
    };
    for (const auto& c : cases) {
        Buffer b = buffer_of(c.text);
        HighlightCache cache = cache_with(1);
        Vector<uint32_t> text = points_of(c.insert);
        insert_text(b, cache, c.row, c.col, text.data, text.length);
        EXPECT_EQ(lines_of(b), c.lines) << c.insert;
        EXPECT_EQ(b.cursor_row, c.cursor_row) << c.insert;
        EXPECT_EQ(b.cursor_col, c.cursor_col) << c.insert;
        // One call is one change, however many lines it makes. Inserting an empty text counts too.
        EXPECT_EQ(b.change_id, 1u) << c.insert;
        vector_free(text);
        highlight_cache_free(cache);
        buffer_free(b);
    }
}

TEST(DeleteRange, RemovesJoinsAndReturnsWhatWasRemoved) {
    // The end is exclusive, and the rest of the end row is joined to the start row. An end column
    // beyond its line also takes that line's break, and an end row just past the last line takes
    // the last break, so a "\n" is reported even where no line follows. Deleting everything leaves
    // one empty line, never an empty list.
    const struct {
        const char* name;
        std::string text;
        Position start, end;
        std::string removed;
        Lines lines;
    } cases[] = {
        {"onto a longer line", "ab\ncdef", {0, 1}, {1, 1}, "b\nc", {"adef"}},
        {"onto a shorter line", "abcd\nef", {0, 3}, {1, 1}, "d\ne", {"abcf"}},
        {"the line break", "abc\ndef", {0, 3}, {1, 0}, "\n", {"abcdef"}},
        {"across a line break", "abc\ndef", {0, 1}, {1, 2}, "bc\nde", {"af"}},
        {"within a line", "abc\ndef", {0, 1}, {0, 2}, "b", {"ac", "def"}},
        {"nothing", "abc", {0, 1}, {0, 1}, "", {"abc"}},
        {"whole lines", "a\nb\nc\nd", {1, 0}, {3, 0}, "b\nc\n", {"a", "d"}},
        {"an empty line's break", "a\n\nb", {1, 0}, {2, 0}, "\n", {"a", "b"}},
        {"an end column past a line", "abc\nde", {0, 1}, {1, 9}, "bc\nde\n", {"a"}},
        {"to past the last line", "abc\ndef", {0, 0}, {2, 0}, "abc\ndef\n", {""}},
        {"the last line's rest", "abc\ndef", {1, 1}, {2, 0}, "ef\n", {"abc", "d"}},
        {"multi-byte text", "é😀€\nß", {0, 1}, {1, 0}, "😀€\n", {"éß"}},
    };
    for (const auto& c : cases) {
        Buffer b = buffer_of(c.text);
        // Several cases start elsewhere, so a cursor found at the start of the range must have
        // been put there by delete_range.
        b.cursor_row = 0;
        b.cursor_col = 0;
        HighlightCache cache = cache_with(1);
        Vector<uint32_t> removed = delete_range(b, cache, c.start, c.end);
        EXPECT_EQ(utf8_of(removed), c.removed) << c.name;
        EXPECT_EQ(lines_of(b), c.lines) << c.name;
        EXPECT_EQ(b.cursor_row, c.start.row) << c.name;
        EXPECT_EQ(b.cursor_col, c.start.col) << c.name;
        // An empty range still uses up a change id, as an empty insertion does.
        EXPECT_EQ(b.change_id, 1u) << c.name;
        vector_free(removed);
        highlight_cache_free(cache);
        buffer_free(b);
    }
}

TEST(ExtractRange, ReportsLineBreaksAndChangesNothing) {
    Buffer b = buffer_of("ab\n\ncd\n");
    // The column equal to a line's length stands before its break, so 0, 2 to 1, 0 is just "\n".
    // The end row may lie beyond the text, as row 5 does here, and the result then stops at the
    // text's end.
    const struct {
        Position start, end;
        std::string text;
    } cases[] = {
        {{0, 0}, {2, 2}, "ab\n\ncd"}, {{0, 2}, {1, 0}, "\n"},   {{1, 0}, {2, 1}, "\nc"},
        {{2, 1}, {2, 1}, ""},         {{2, 0}, {5, 0}, "cd\n"}, // stops after the last line's break
    };
    for (const auto& c : cases) {
        Vector<uint32_t> text = extract_range(b, c.start, c.end);
        EXPECT_EQ(utf8_of(text), c.text);
        vector_free(text);
    }
    EXPECT_EQ(lines_of(b), (Lines{"ab", "", "cd"}));
    EXPECT_EQ(b.change_id, 0u);
    buffer_free(b);
}

// Each call is just outside what is allowed. Column 3 of "abc" and row 2 for insert_line would
// still be valid, being the append positions. The others name a row that isn't there, an end
// before its start, or a start column beyond "d". An internal fault reaches the test as a
// ProgramExit exception.
TEST(EditPrimitives, PositionsOutsideTheTextAreInternalFaults) {
    Buffer b = buffer_of("abc\nd");
    HighlightCache cache = cache_with(1);
    const uint32_t x = 'x';
    EXPECT_THROW(insert_text(b, cache, 0, 4, &x, 1), ProgramExit);
    EXPECT_THROW(insert_text(b, cache, 2, 0, &x, 1), ProgramExit);
    EXPECT_THROW((void)delete_range(b, cache, {0, 2}, {0, 1}), ProgramExit);
    EXPECT_THROW((void)extract_range(b, {1, 2}, {1, 3}), ProgramExit);
    EXPECT_THROW(remove_lines(b, 1, 2), ProgramExit);
    EXPECT_THROW(insert_line(b, 3, buffer_line_new(b)), ProgramExit);
    // The positions must be checked before anything is moved, so a refused call leaves the lines
    // as they were.
    EXPECT_EQ(lines_of(b), (Lines{"abc", "d"}));
}

TEST(EditPrimitives, InsertAndRemoveLineHandles) {
    Buffer b = buffer_of("a\nb\nc\nd");
    remove_lines(b, 1, 2);
    EXPECT_EQ(lines_of(b), (Lines{"a", "d"}));
    Line* line = buffer_line_new(b);
    vector_push(line->code_points, uint32_t{'z'});
    insert_line(b, 2, line); // appends
    // insert_line takes over the hold it is given. The same line goes in a second time, so it
    // needs a hold of its own; without it buffer_free would release the line twice on one count.
    insert_line(b, 0, line_hold(line));
    EXPECT_EQ(lines_of(b), (Lines{"z", "a", "d", "z"}));
    EXPECT_EQ(line->references, 2u);
    buffer_free(b);
}

// Another holder of every line, as a copy of the list would be: the same handles, each
// held once more.
struct HeldLines {
    // Each handle here carries one hold, which snapshot_free gives back. While it lasts, a shared
    // line counts 2 references and the edit primitives must copy it before writing.
    Vector<Line*> lines;
};

HeldLines snapshot_of(const Buffer& b) {
    HeldLines s{};
    for (Line* line : b.lines) vector_push(s.lines, line_hold(line));
    return s;
}

void snapshot_free(HeldLines& s) {
    lines_release(s.lines);
}

TEST(LineForWrite, CopiesASharedLineOnceAndLeavesTheSnapshotAlone) {
    Buffer b = buffer_of("one\ntwo\n");
    HighlightCache cache = cache_with(1);
    HeldLines s = snapshot_of(b);
    Line* before = b.lines[1];
    const uint32_t x = 'x';
    insert_text(b, cache, 1, 0, &x, 1);
    Line* copied = b.lines[1];
    // The line had two holders, the buffer and the snapshot. Writing gives the buffer a new line
    // with one reference and drops its hold on the old one, so both counts end at 1.
    EXPECT_NE(copied, before);
    EXPECT_EQ(before->references, 1u); // now held by the snapshot only
    EXPECT_EQ(copied->references, 1u);
    insert_text(b, cache, 1, 0, &x, 1);
    EXPECT_EQ(b.lines[1], copied); // private now: written in place
    EXPECT_EQ(lines_of(b), (Lines{"one", "xxtwo"}));
    EXPECT_EQ(utf8_of(s.lines[1]->code_points), "two");
    EXPECT_EQ(b.lines[0], s.lines[0]); // an untouched line stays shared
    snapshot_free(s);
    highlight_cache_free(cache);
    buffer_free(b);
}

TEST(LineForWrite, JoiningOntoASharedLineLeavesTheSnapshotAlone) {
    Buffer b = buffer_of("a\nbcdef\nxyz\n");
    HighlightCache cache = cache_with(1);
    HeldLines s = snapshot_of(b);
    // Joins "a" with what follows the b of "bcdef", giving "acdef". Both rows are shared with the
    // snapshot, so neither the line written to nor the one joined on may be altered in place. The
    // second deletion then takes the x from "xyz", by now row 1.
    drop(delete_range(b, cache, {0, 1}, {1, 1}));
    drop(delete_range(b, cache, {1, 0}, {1, 1}));
    EXPECT_EQ(lines_of(b), (Lines{"acdef", "yz"}));
    std::vector<std::string> kept;
    for (const Line* line : s.lines) kept.push_back(utf8_of(line->code_points));
    EXPECT_EQ(kept, (Lines{"a", "bcdef", "xyz"}));
    snapshot_free(s);
    // Repeated after the snapshot is gone: the buffer's lines must stand on their own holds and
    // not on the snapshot's.
    EXPECT_EQ(lines_of(b), (Lines{"acdef", "yz"}));
    highlight_cache_free(cache);
    buffer_free(b);
}

TEST(LineForWrite, EmptyLinesOfALoadedFileAreIndependent) {
    Buffer b = buffer_of("\n\n\n");
    HighlightCache cache = cache_with(1);
    const uint32_t x = 'x';
    // If loading let the empty lines share text without counting the holders, this x would show up
    // in all three rows.
    insert_text(b, cache, 1, 0, &x, 1);
    EXPECT_EQ(lines_of(b), (Lines{"", "x", ""}));
    highlight_cache_free(cache);
    buffer_free(b);
}

// At namespace scope these arrays can be used by lambdas without a capture. The table below needs
// that, because only a lambda with no captures converts to a plain function pointer.
constexpr uint32_t x_text[] = {'x'};
constexpr uint32_t break_and_x[] = {'\n', 'x'};

TEST(HighlightCacheUpkeep, EditsShortenTheCacheToTheFirstChangedLine) {
    // An edit whose first changed row is r leaves r + 1 entries: row 3 leaves 4, and a deletion
    // from row 4 to row 7 leaves 5. An edit never lengthens the cache, so row 15 with 10 entries
    // leaves 10 rather than 16.
    const struct {
        const char* name;
        void (*edit)(Buffer&, HighlightCache&);
        uint64_t entries;
    } cases[] = {
        {"line_for_write of row 3",
         [](Buffer& b, HighlightCache& c) { (void)line_for_write(b, c, 3); }, 4},
        {"insert_text in row 5",
         [](Buffer& b, HighlightCache& c) { insert_text(b, c, 5, 0, x_text, 1); }, 6},
        {"insert_text of a line break in row 2",
         [](Buffer& b, HighlightCache& c) { insert_text(b, c, 2, 1, break_and_x, 2); }, 3},
        {"delete_range from row 4 to row 7",
         [](Buffer& b, HighlightCache& c) {
             drop(delete_range(b, c, {4, 0}, {7, 1}));
         },
         5},
        {"line_for_write of row 0",
         [](Buffer& b, HighlightCache& c) { (void)line_for_write(b, c, 0); }, 1},
        {"line_for_write of a row past the cache",
         [](Buffer& b, HighlightCache& c) { (void)line_for_write(b, c, 15); }, 10},
    };
    for (const auto& c : cases) {
        Buffer b = buffer_of("0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n");
        HighlightCache cache = cache_with(10);
        c.edit(b, cache);
        EXPECT_EQ(cache.states.length, c.entries) << c.name;
        highlight_cache_free(cache);
        buffer_free(b);
    }
}

} // namespace
