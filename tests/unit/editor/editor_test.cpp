// The editor as a whole: start-up from the argument text, the main loop's order of events,
// and the terminal modes entered and left around it.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "tests/unit/editor/editor_session.h"

namespace {

// Hides the cursor and moves it to the top left. The tests tell a frame from the writes of the
// terminal modes by this prefix, so each frame has to open with exactly these bytes.
const std::string frame_start = "\x1b[?25l\x1b[H";

// Where each key of the input begins: an escape sequence is one key.
std::set<size_t> key_starts(const std::string& input) {
    std::set<size_t> starts;
    for (size_t i = 0; i < input.size(); i++) {
        starts.insert(i);
        // An Escape with another byte after it is still a key of its own unless that byte is O or
        // [, so in "ix\x1bgg" the g after the Escape gets its own start.
        if (input[i] != '\x1b' || i + 1 == input.size()) continue;
        if (input[i + 1] == 'O') {
            // Together with the loop's own step this passes three bytes: Escape, O and the final
            // letter.
            i += 2;
        } else if (input[i + 1] == '[') {
            // Skips Escape and [, then the digits and semicolons, and stops on the final byte,
            // which the loop's own step passes. For "\x90\x1b[48;40;120t:q\n" the starts are 0, 1,
            // 13, 14 and 15.
            i += 2;
            while (i < input.size() && ((input[i] >= '0' && input[i] <= '9') || input[i] == ';'))
                i++;
        }
    }
    return starts;
}

// Runs the editor to its end on scripted input, with the user pausing at the given
// positions (the loop draws a frame only once it has caught up with the input); its
// status, or the exit's when the input ran out first.
int64_t run_scripted(const std::string& arguments, const std::string& input,
                     const std::set<size_t>& pauses) {
    // The script is stored in the fake kernel, which files() resets, so a test calls files() first
    // and sets its console size or directories after that.
    fake_kernel().console_input = input;
    fake_kernel().console_pauses = pauses;
    int64_t status = 0;
    const int64_t exited = status_of_exit([&] { status = editor_run(text_of(arguments)); });
    // The value -1000 stands for a body that returned without exiting; only then does the status
    // of editor_run count.
    return exited == -1000 ? status : exited;
}

// Typed one key at a time.
int64_t run_editor(const std::string& arguments, const std::string& input) {
    return run_scripted(arguments, input, key_starts(input));
}

// The keys after `typed` arrive in one burst: no pause between them, as when they are
// typed ahead or come over a slow link.
int64_t run_editor_with_burst(const std::string& arguments, const std::string& typed,
                              const std::string& burst) {
    std::set<size_t> pauses = key_starts(typed);
    // The pause at the end of `typed` lets the loop catch up and draw just before the burst. With
    // nothing typed the set is {0}, so the whole burst follows the first frame.
    pauses.insert(typed.size());
    return run_scripted(arguments, typed + burst, pauses);
}

// Cuts the console output back into its single writes. The recorded lengths are in output order,
// so a running offset finds where each one begins.
std::vector<std::string> writes() {
    std::vector<std::string> out;
    size_t at = 0;
    for (const size_t length : fake_kernel().console_writes) {
        out.push_back(fake_kernel().console_output.substr(at, length));
        at += length;
    }
    return out;
}

TEST(StartUp, AFileThatCannotBeLoadedEndsTheRunBeforeTheScreenIsTaken) {
    struct Case {
        std::string arguments;
        std::string output;
    };
    // Arguments are opened in order and the first failure is the one reported: "big" before the
    // missing file, and "d" before "big" in the last case. A missing file is no failure, as the
    // next test shows.
    const std::vector<Case> cases = {
        {"a.txt d", "vemmit: d: is a directory\n"},
        {"big missing.txt", "vemmit: big: too large\n"},
        {"a.txt d big", "vemmit: d: is a directory\n"},
    };
    for (const Case& c : cases) {
        files({{"a.txt", "a\n"}, {"big", std::string(MAX_FILE_SIZE + 1, 'x')}});
        fake_kernel().directories.insert("d");
        // The input would quit with status 0 if the editor did start, so status 1 can only come
        // from the failed load.
        EXPECT_EQ(run_editor(c.arguments, ":q\n"), 1) << c.arguments;
        EXPECT_EQ(fake_kernel().console_output, c.output);
        EXPECT_EQ(fake_kernel().console_read, 0u) << "no key is read";
        EXPECT_EQ(fake_calls(KernelCall::console_size), 0);
    }
}

TEST(StartUp, NamesAreSeparatedByAnyRunOfWhiteSpace) {
    files({{"a", "a\n"}});
    EditorSession session("a  b\tc\xe3\x80\x80"
                          "d\xc2\xa0"
                          "a a");
    Editor& editor = session.editor;
    ASSERT_EQ(editor.buffers.length, 4u); // a file named again is its first buffer
    const std::vector<std::string> paths = {"a", "b", "c", "d"};
    for (uint64_t i = 0; i < paths.size(); i++) {
        EXPECT_EQ(EditorSession::utf8_path(editor.buffers[i]), paths[i]);
    }
    EXPECT_EQ(editor.current, 0u);
    EXPECT_EQ(lines_of(current_buffer(editor)), std::vector<std::string>{"a"});
    EXPECT_EQ(lines_of(editor.buffers[1]), std::vector<std::string>{""});
    EXPECT_TRUE(fake_kernel().files.count("b") == 0) << "nothing is written before :w";
}

// The host wraps an argument that holds a blank in double quotes: such a word, up to the
// quote that ends the text or stands before white space, is one name without its quotes.
TEST(StartUp, ANameInDoubleQuotesMayHoldBlanks) {
    const struct {
        std::string arguments;
        std::vector<std::string> names;
    } cases[] = {
        {"\"my notes.txt\" b", {"my notes.txt", "b"}},
        {"a \"x  y\"", {"a", "x  y"}},
        {"\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.md\"",
         {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.md"}},
    };
    for (const auto& c : cases) {
        fake_kernel_reset();
        EditorSession session(c.arguments);
        std::vector<std::string> names;
        for (uint64_t i = 0; i < session.editor.buffers.length; i++) {
            names.push_back(EditorSession::utf8_path(session.editor.buffers[i]));
        }
        EXPECT_EQ(names, c.names) << c.arguments;
    }
}

// A quote that closes nothing, a quote inside a word or an empty pair is part of the name
// as it stands; no Halvex name may hold one, so the open is refused and names that word.
TEST(StartUp, QuotesThatEncloseNoNameStayInIt) {
    const struct {
        std::string arguments;
        std::string refused;
    } cases[] = {
        {"\"a \"b\" c", "a \"b"}, // a quote inside that stands before no blank
        {"\"open x", "\"open"},   // no closing quote: words as they stand
        {"say\"hi\" b", "say\"hi\""},
        {"\"\" b", "\"\""},
    };
    for (const auto& c : cases) {
        fake_kernel_reset();
        Editor editor;
        const OpenFailure failure = editor_open(editor, text_of(c.arguments));
        EXPECT_EQ(failure.error, ErrorKind::InvalidName) << c.arguments;
        EXPECT_EQ(std::string(failure.name.data, failure.name.length), c.refused);
    }
}

TEST(StartUp, TheFirstBufferChoosesTheLanguage) {
    files({{"x.c", "int x;\n"}});
    EditorSession session("x.c y.rs");
    EXPECT_EQ(session.editor.language, Language::C);
    EXPECT_EQ(session.editor.mode, Mode::Normal);
}

TEST(MainLoop, EntersAndLeavesTheScreenModesAsSeparateWritesAroundWholeFrames) {
    files({{"a.txt", "hello\n"}});
    EXPECT_EQ(run_editor("a.txt", ":q\n"), 0);
    const std::vector<std::string> out = writes();
    // Three modes entered, one frame before each of the three keys, three modes left. The modes
    // are left in the reverse order, so the alternate screen is entered first and left last.
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[0], "\x1b[?1049h");
    EXPECT_EQ(out[1], "\x1b[?2048h");
    EXPECT_EQ(out[2], "\x1b[?2004h");
    for (size_t i = 3; i < 6; i++) EXPECT_EQ(out[i].substr(0, frame_start.size()), frame_start);
    // The second frame is drawn after the colon was read and shows the open command line.
    EXPECT_NE(out[4].find(":\x1b[K"), std::string::npos);
    EXPECT_EQ(out[6], "\x1b[?2004l");
    EXPECT_EQ(out[7], "\x1b[?2048l");
    EXPECT_EQ(out[8], "\x1b[?1049l");
    EXPECT_EQ(fake_kernel().files["a.txt"], "hello\n");
}

TEST(MainLoop, AFrameLargerThanOneWriteIsStillOneConsolePrint) {
    std::string text;
    for (int i = 0; i < 60; i++) text += std::string(200, 'a' + i % 26) + "\n";
    files({{"a.txt", text}});
    fake_kernel().rows = 60;
    fake_kernel().columns = 200;
    EXPECT_EQ(run_editor("a.txt", ":q\n"), 0);
    const std::vector<std::string> out = writes();
    std::string first_frame;
    // Joins writes until the sequence that shows the cursor again, which closes a frame. The
    // search runs over the joined text, so it also finds a sequence cut in two by a write
    // boundary.
    for (size_t i = 2; i < out.size() && first_frame.find("\x1b[?25h") == std::string::npos; i++) {
        first_frame += out[i];
    }
    EXPECT_GT(first_frame.size(), console_write_bytes);
    EXPECT_EQ(first_frame.substr(first_frame.size() - 6), "\x1b[?25h");
}

TEST(MainLoop, ResizeEventsQueryTheConsoleSizeAgain) {
    files({{"a.txt", "a\n"}});
    EXPECT_EQ(run_editor("a.txt", "\x90\x1b[48;40;120t:q\n"), 0);
    // One query at the start and one for each of the two resize events: the byte 0x90 and the
    // terminal's report in the input.
    EXPECT_EQ(fake_calls(KernelCall::console_size), 3);

    files({{"a.txt", "a\n"}});
    EditorSession session("a.txt");
    fake_kernel().rows = 40;
    fake_kernel().columns = 120;
    editor_event(session.editor, KeyEvent{KeyEventKind::Resize, 0});
    EXPECT_EQ(session.editor.rows, 40u);
    EXPECT_EQ(session.editor.columns, 120u);
    // The left part " NORMAL  a.txt" takes 14 columns and the right part 13, so 93 spaces lie
    // between them at 120 columns. At the old width of 80 there would be only 53.
    EXPECT_NE(session.frame().find("\x1b[7m NORMAL  a.txt" + std::string(120 - 14 - 13, ' ')),
              std::string::npos);
}

TEST(MainLoop, EveryEventClearsTheMessage) {
    const std::vector<KeyEvent> events = {
        {KeyEventKind::Key, KeyNone},
        {KeyEventKind::Key, 'x'},
        {KeyEventKind::Key, KeyDown},
        {KeyEventKind::Resize, 0},
    };
    for (const KeyEvent event : events) {
        files({{"a.txt", "a\n"}});
        EditorSession session("a.txt");
        session.command("ls");
        // Checks that there is a message first, so that the empty one below is the work of the
        // event.
        EXPECT_EQ(session.message(), "[1*] a.txt  ");
        editor_event(session.editor, event);
        EXPECT_EQ(session.message(), "");
    }
}

TEST(MainLoop, TheMessageOfACommandIsShownInTheNextFrameOnly) {
    files({{"a.txt", "a\n"}});
    EXPECT_EQ(run_editor("a.txt", ":ls\n:q\n"), 0);
    const std::vector<std::string> out = writes();
    ASSERT_EQ(out.size(), 13u); // three modes, a frame before each key but the last, three
    // Writes 0 to 2 are the modes and 3 is the first frame, so 7 is the frame after the fourth
    // key, the Enter of ":ls". The next one follows the colon, which has already cleared the
    // message.
    EXPECT_NE(out[7].find("a.txt  [1*] a.txt  "), std::string::npos);
    EXPECT_EQ(out[8].find("[1*]"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// The cursor keys

std::string special(std::initializer_list<uint8_t> list) {
    return std::string(list.begin(), list.end());
}

// The expected column is a character index, while the remembered one is a display column. End and
// two Lefts give 5; "ab" holds the cursor at index 1, the x after the tab is also index 1, the
// empty line gives 0, and the last line returns to 5.
TEST(CursorKeys, MoveWithinTheTextAndKeepTheDisplayColumn) {
    struct Case {
        const char* what;
        std::string keys;
        uint64_t row;
        uint64_t col;
    };
    // "abcdefgh", "ab", "\tx" (x at display column 4), "", "abcdefgh"
    const std::vector<Case> cases = {
        {"Right moves one character", special({KeyRight}), 0, 1},
        {"Right stops on the last character", std::string(10, char(KeyRight)), 0, 7},
        {"Left stops at the line start", special({KeyRight, KeyLeft, KeyLeft}), 0, 0},
        {"End goes to the last character", special({KeyEnd}), 0, 7},
        {"Home goes to the line start", special({KeyEnd, KeyHome}), 0, 0},
        {"Down onto a shorter line lands on its last character",
         special({KeyEnd, KeyLeft, KeyLeft, KeyDown}), 1, 1},
        {"a further Down takes the remembered display column again",
         special({KeyEnd, KeyLeft, KeyLeft, KeyDown, KeyDown}), 2, 1},
        {"Down across an empty line comes back to the column",
         special({KeyEnd, KeyLeft, KeyLeft, KeyDown, KeyDown, KeyDown, KeyDown}), 4, 5},
        {"Down stops at the last line", std::string(9, char(KeyDown)), 4, 0},
        {"Up stops at the first line", special({KeyDown, KeyUp, KeyUp}), 0, 0},
        {"Page Down moves a page or to the last line", special({KeyPageDown}), 4, 0},
        {"Page Up moves back to the first line", special({KeyPageDown, KeyPageUp}), 0, 0},
    };
    for (const Case& c : cases) {
        files({{"t", "abcdefgh\nab\n\tx\n\nabcdefgh\n"}});
        EditorSession session("t");
        session.type(c.keys);
        EXPECT_EQ(current_buffer(session.editor).cursor_row, c.row) << c.what;
        EXPECT_EQ(current_buffer(session.editor).cursor_col, c.col) << c.what;
    }
}

TEST(CursorKeys, APageIsTheTextAreaHeight) {
    std::string text;
    for (int i = 0; i < 100; i++) text += "line\n";
    files({{"t", text}});
    EditorSession session("t", 25, 80);
    session.type(special({KeyPageDown}));
    // Of the 25 rows one is not text, so a page is 24 lines. Five pages down would reach row 120
    // and stop at 99, the last line; one page up from there is 75.
    EXPECT_EQ(current_buffer(session.editor).cursor_row, 24u);
    session.type(special({KeyPageDown, KeyPageDown, KeyPageDown, KeyPageDown}));
    EXPECT_EQ(current_buffer(session.editor).cursor_row, 99u);
    session.type(special({KeyPageUp}));
    EXPECT_EQ(current_buffer(session.editor).cursor_row, 75u);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------
// Keys that arrive together

std::string last_frame() {
    const std::vector<std::string> out = writes();
    // Searches from the end, since the writes that leave the modes may follow the last frame. The
    // test before the decrement ends the loop at zero without the unsigned index wrapping.
    for (size_t i = out.size(); i-- > 0;) {
        if (out[i].rfind(frame_start, 0) == 0) return out[i];
    }
    return "";
}

TEST(MainLoop, KeysTypedAheadLeaveTheScreenThatSlowTypingLeaves) {
    std::string text;
    for (int i = 0; i < 60; i++) {
        // Each line is wider than the 30 columns and holds characters two columns wide, so motions
        // such as $ have to scroll sideways as well.
        text += "line " + std::to_string(i) + " 日本語のテキスト and some more words to scroll\n";
    }
    const struct {
        std::string typed, burst;
    } cases[] = {
        {"G", "ggddG"}, {"G", "gg"},         {"", "Gkkkkkkkkkkkkgg"}, {"30G", "dd10kjjj"},
        {"$", "0$"},    {"", "$0j$k"},       {"20G$", "ggG"},         {"", "/words\nnnN"},
        {"G", "ggdGu"}, {"40G", "ix\x1bgg"},
    };
    for (const auto& c : cases) {
        files({{"a.txt", text}});
        fake_kernel().rows = 10;
        fake_kernel().columns = 30;
        // No script here quits, so the run ends when the input runs out and its status is of no
        // interest. What counts is the last frame drawn.
        run_editor("a.txt", c.typed + c.burst);
        const std::string slow = last_frame();
        // The second run needs the original text and an empty output again, and the reset also
        // makes it necessary to set the console size once more.
        files({{"a.txt", text}});
        fake_kernel().rows = 10;
        fake_kernel().columns = 30;
        run_editor_with_burst("a.txt", c.typed, c.burst);
        EXPECT_EQ(last_frame(), slow) << c.typed << " then " << c.burst;
    }
}

TEST(MainLoop, AnEscapeAndTheKeysAfterItInOneBurstAreEachAKey) {
    const struct {
        const char* what;
        std::string burst;
        std::string saved;
    } cases[] = {
        {"Insert", "iabc\x1b:wq\n", "abchello\n"},
        {"Insert, Esc then a motion",
         "A!\x1b"
         "0x:wq\n",
         "ello!\n"},
        {"Visual", "vl\x1bx:wq\n", "hllo\n"},
        {"Normal: Esc cancels the operator", "d\x1bx:wq\n", "ello\n"},
        {"the command line", ":\x1bx:wq\n", "ello\n"},
        {"Esc Esc", "i\x1b\x1bx:wq\n", "ello\n"},
    };
    for (const auto& c : cases) {
        files({{"a.txt", "hello\n"}});
        // The only pause is before the first byte, so no gap in time separates an Escape from the
        // key after it. In the Visual case "vl" ends on the e, Escape drops the selection, and x
        // deletes just that letter: "hllo".
        EXPECT_EQ(run_editor_with_burst("a.txt", "", c.burst), 0) << c.what;
        EXPECT_EQ(fake_kernel().files["a.txt"], c.saved) << c.what;
    }
}

TEST(MainLoop, APasteArrivesAsTextAndTheKeysAfterItAsKeys) {
    files({{"a.txt", "end\n"}});
    // The pasted text starts with ":q!" and a line end. Read as keys it would quit and leave the
    // file as "end"; read as text it lands in front of "end", with its indentation unchanged. Only
    // the ":wq" after the end marker is a command.
    const std::string input = "\x1b[200~:q!\nfn main() {\n    x\n}\n\x1b[201~:wq\n";
    EXPECT_EQ(run_editor_with_burst("a.txt", "", input), 0);
    EXPECT_EQ(fake_kernel().files["a.txt"], ":q!\nfn main() {\n    x\n}\nend\n");
}

// A paste that stalls is text up to its end marker, and the status row says it is being
// received; Ctrl-C then ends it with the text so far.
TEST(MainLoop, APasteThatPausesIsTextUntilItsEndMarkerOrCtrlC) {
    const std::string start = "\x1b[200~";
    const struct {
        const char* what;
        std::string after_pause;
        std::string saved;
    } cases[] = {
        {"the rest comes", ":wq\n\x1b[201~:wq\n", "xy:wq\nend\n"},
        {"Ctrl-C ends it", "\x03:wq\n", "xyend\n"},
    };
    for (const auto& c : cases) {
        files({{"a.txt", "end\n"}});
        fake_kernel().seconds_per_clock_read = 1;
        const std::string paste = start + "xy";
        EXPECT_EQ(run_scripted("a.txt", paste + c.after_pause, {paste.size()}), 0) << c.what;
        EXPECT_EQ(fake_kernel().files["a.txt"], c.saved) << c.what;
        EXPECT_NE(fake_kernel().console_output.find("receiving a paste (Esc or Ctrl-C ends it)"),
                  std::string::npos)
            << c.what;
    }
}

} // namespace
