// The ":" command line: its editing keys, every command and its message, and the buffer
// list the commands work on.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "editor/buffer_list.h"
#include "editor/command_line.h"
#include "tests/unit/editor/editor_session.h"

namespace {

// Each test puts files on the fake disk, opens an EditorSession on some of them, sends keys or
// commands and then checks the message line, the buffer list, the disk and the quit flag. Commands
// normally arrive as typed keys through session.command; a few tests call run_command or
// make_current directly, where typing couldn't produce the wanted input or state. The table tests
// build a new session per case, so no case depends on the one before. Injected kernel faults are
// armed after the session is open, so they hit the command and not the loading.
const std::string quit_refusal_a = "unsaved changes in a.txt: :w saves, :q! discards";
const std::string quit_refusal_b = "unsaved changes in b.txt: :w saves, :q! discards";

// Looks the path up with find, because indexing would create an empty file and hide that it was
// missing. "(none)" keeps a missing file apart from an empty one.
std::string file(const std::string& path) {
    const auto it = fake_kernel().files.find(path);
    return it == fake_kernel().files.end() ? "(none)" : it->second;
}

TEST(CommandLine, EditingKeys) {
    struct Case {
        const char* what;
        std::string keys;
        bool open;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"printable ASCII is appended", ":ab c~", true, "ab c~"},
        {"Backspace removes the last character", ":abc\x7f", true, "ab"},
        {"Backspace on an empty line closes it", ":a\x7f\x7f", false, ""},
        {"Esc closes it", ":abc\x1b", false, ""},
        {"control bytes, Tab, the special keys and cut characters are ignored",
         std::string(":a\t\x01") + char(KeyUp) + "\xE9" + "b\xC2\x9B" + char(KeyF1) + "c", true,
         "ab"},
        {"characters outside ASCII are appended whole", ":\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80",
         true, "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"},
        {"Backspace removes one character of several bytes", ":a\xE6\x97\xA5\x7f", true, "a"},
        {"Backspace removes a letter with its marks", ":ae\xCC\x81\xCC\xA3\x7f", true, "a"},
        {"Backspace removes a flag", ":a\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\x7f", true, "a"},
        {"Backspace removes one of two flags",
         ":\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\x7f", true,
         "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
        {"Backspace on a lone mark removes it", ":\xCC\x81\x7f\x7f", false, ""},
    };
    for (const Case& c : cases) {
        files({{"a.txt", "one\n"}});
        EditorSession session("a.txt");
        session.type(c.keys);
        EXPECT_EQ(session.editor.command_line.open, c.open) << c.what;
        if (c.open) {
            const Vector<uint8_t>& text = session.editor.command_line.text;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data), text.length), c.text)
                << c.what;
        }
    }
}

// A paste onto the command line keeps its first line's characters, outside ASCII too, and
// leaves out controls and bytes that make no character.
TEST(CommandLine, APasteTakesTheCharactersOfItsFirstLine) {
    files({{"a.txt", "one\n"}});
    EditorSession session("a.txt");
    session.type(":");
    command_line_paste(session.editor, text_of("e caf\xC3\xA9\t\x1b\xC2\x9B\xFF\xE6\x97\xA5"
                                               "x\ry"));
    const Vector<uint8_t>& text = session.editor.command_line.text;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data), text.length),
              "e caf\xC3\xA9\xE6\x97\xA5"
              "x");
}

// Typed names outside ASCII reach the file commands whole: :e opens the file of that name,
// and :w writes under it.
TEST(CommandLine, TypedNamesOutsideAsciiOpenAndWriteThoseFiles) {
    files({{"a.txt", "one\n"},
           {"\xC3\xBC"
            "ber.txt",
            "\xC3\xBC\n"},
           {"ber.txt", "wrong\n"}});
    EditorSession session("a.txt");
    session.type(":e \xC3\xBC"
                 "ber.txt\n");
    EXPECT_EQ(session.path(), "\xC3\xBC"
                              "ber.txt");
    EXPECT_EQ(lines_of(current_buffer(session.editor)), std::vector<std::string>{"\xC3\xBC"});
    session.type(":e \xE6\x97\xA5\xE6\x9C\xAC.md\n");
    EXPECT_EQ(session.path(), "\xE6\x97\xA5\xE6\x9C\xAC.md");
    session.type("ica\xEF\xAC\x81 \xC3\xB1 \xE6\x97\xA5\xE6\x9C\xAC\x1b");
    session.command("w");
    EXPECT_EQ(fake_kernel().files["\xE6\x97\xA5\xE6\x9C\xAC.md"],
              "ca\xEF\xAC\x81 \xC3\xB1 \xE6\x97\xA5\xE6\x9C\xAC\n");
}

TEST(CommandLine, EscDropsTheTextWithoutRunningIt) {
    files({{"a.txt", "one\n"}});
    EditorSession session("a.txt");
    session.type(":q!\x1b");
    EXPECT_FALSE(session.editor.quit_requested);
    // Opens the line again and runs it at once. Had Esc left the old text behind, this Enter would
    // run q! and set the quit flag.
    session.type(":\n");
    EXPECT_FALSE(session.editor.quit_requested);
    EXPECT_EQ(session.message(), "");
}

TEST(CommandLine, BackspaceTakesAWholeMultiByteCharacter) {
    files({{"a.txt", "one\n"}});
    EditorSession session("a.txt");
    session.type(":");
    // The bytes are pushed straight into the text, since typed bytes outside ASCII are ignored and
    // could never get there by key.
    vector_push(session.editor.command_line.text, uint8_t('a'));
    for (const char c : std::string("\xe2\x82\xac")) {
        vector_push(session.editor.command_line.text, static_cast<uint8_t>(c));
    }
    session.key(KeyBackspace);
    // The euro sign is three bytes, so Backspace has to go back over two continuation bytes to the
    // lead byte. Of four bytes the a remains; removing just one would leave 3 and a broken
    // character.
    EXPECT_EQ(session.editor.command_line.text.length, 1u);
}

// Commands that only leave a message (or nothing) and change no buffer.
TEST(RunCommand, MessagesOfCommandsAndRefusals) {
    struct Case {
        std::string command;
        std::string message;
    };
    // Command words must match exactly and in lower case: "wq!" and "E" are unknown although "wq"
    // and "e" exist. Blanks alone count as no command, and "e" followed by blanks has no file
    // name. The count has no singular form, so one line reads "1 lines written".
    const std::vector<Case> cases = {
        {"", ""},
        {"   ", ""},
        {"e", ":e needs a file name"},
        {"e   ", ":e needs a file name"},
        {"wq!", "unknown command: :wq!"},
        {"E", "unknown command: :E"},
        {"set number", "unknown command: :set number"},
        {"syntax on", "no colors for this kind of file (Rust, C, Markdown)"},
        {"syn", "no colors for this kind of file (Rust, C, Markdown)"},
        {"syntax off", ""},
        {"noh", ""},
        {"ls", "[1*] notes.txt  "},
        {"bn", ""},
        {"bp", ""},
        {"e notes.txt", ""},
        {"e dir", "dir: is a directory"},
        {"w", "1 lines written"},
        {"wa", "0 files saved"},
    };
    for (const Case& c : cases) {
        files({{"notes.txt", "one\n"}});
        fake_kernel().directories.insert("dir");
        EditorSession session("notes.txt");
        session.command(c.command);
        EXPECT_EQ(session.message(), c.message) << ":" << c.command;
        EXPECT_FALSE(session.editor.quit_requested) << ":" << c.command;
        // Opening the file that is already open, or failing on a directory, must not add a buffer.
        EXPECT_EQ(session.editor.buffers.length, 1u) << ":" << c.command;
    }
}

// Only the blank separates the word: a tab (which cannot be typed, but can be run) stays in it.
TEST(RunCommand, ATabDoesNotEndTheCommandWord) {
    files({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    EditorSession session("a.txt");
    // Called directly because the command line ignores a typed Tab. The message shows that the
    // outer blanks are stripped while the tab stays, so "e\tb.txt" is looked up as one word.
    run_command(session.editor, " e\tb.txt  ");
    EXPECT_EQ(session.message(), "unknown command: :e\tb.txt");
    EXPECT_EQ(session.editor.buffers.length, 1u);
}

TEST(RunCommand, SyntaxSwitchesColoursForEveryBuffer) {
    files({{"a.rs", "fn\n"}, {"notes.txt", "x\n"}});
    // The Rust file is current first. The switch belongs to the editor and not to a buffer, which
    // is why it is checked again after moving away and back.
    EditorSession session("a.rs notes.txt");
    session.command("syntax off");
    EXPECT_FALSE(session.editor.syntax_on);
    session.command("syn");
    EXPECT_TRUE(session.editor.syntax_on);
    EXPECT_EQ(session.message(), "");
    session.command("bn");
    // With two buffers the first bn reaches notes.txt, where switching on just reports that there
    // are no colors. The next bn wraps round to a.rs, which must have both its language and the
    // setting.
    session.command("syntax on");
    EXPECT_EQ(session.message(), "no colors for this kind of file (Rust, C, Markdown)");
    session.command("bn");
    EXPECT_TRUE(session.editor.syntax_on);
    EXPECT_EQ(session.editor.language, Language::Rust);
}

TEST(RunCommand, NohTurnsMatchHighlightingOff) {
    files({{"a.txt", "x\n"}});
    EditorSession session("a.txt");
    session.editor.highlight_matches = true;
    session.command("noh");
    EXPECT_FALSE(session.editor.highlight_matches);
}

// ---------------------------------------------------------------------------------------
// Saving

TEST(Write, SavesEvenUnchangedAndCountsLines) {
    struct Case {
        std::string text;
        std::string saved;
        std::string message;
    };
    // An empty file is loaded as one empty line, so writing it gives one line feed and a count of
    // 1. A last line without a line feed is counted but gets none added. Carriage returns come
    // back unchanged.
    const std::vector<Case> cases = {
        {"", "\n", "1 lines written"},           {"a", "a", "1 lines written"},
        {"a\n\n", "a\n\n", "2 lines written"},   {"a\r\nb\r\n", "a\r\nb\r\n", "2 lines written"},
        {"\n\n\n", "\n\n\n", "3 lines written"},
    };
    for (const Case& c : cases) {
        files({{"a.txt", c.text}});
        EditorSession session("a.txt");
        session.command("w");
        EXPECT_EQ(file("a.txt"), c.saved);
        EXPECT_EQ(session.message(), c.message);
    }
}

TEST(Write, CreatesAMissingFileOnlyOnTheFirstWrite) {
    files({});
    EditorSession session("new.txt");
    EXPECT_EQ(file("new.txt"), "(none)");
    // The change inserts an x at the cursor. It lives in the buffer alone, so the disk must still
    // have no such file.
    session.change();
    EXPECT_EQ(file("new.txt"), "(none)");
    session.command("w");
    EXPECT_EQ(file("new.txt"), "x\n");
    // The write command records the saved state after a successful save; save_buffer itself leaves
    // that to its caller.
    EXPECT_FALSE(has_unsaved_changes(current_buffer(session.editor)));
}

// A file reached through a symbolic link (a host's) exists although stat describes only the
// link; a link that leads nowhere opens as a new file, which the first save makes.
TEST(Write, AFileThroughALinkIsMarkedNewOnlyWhenItIsMissing) {
    const auto marked_new = [](EditorSession& session) {
        return session.frame().find(" [new]") != std::string::npos;
    };
    for (const bool dangling : {false, true}) {
        files(dangling ? std::vector<std::pair<std::string, std::string>>{}
                       : std::vector<std::pair<std::string, std::string>>{{"link.txt", "a\n"}});
        fake_kernel().links.insert("link.txt");
        EditorSession session("link.txt");
        EXPECT_EQ(marked_new(session), dangling);
        session.change();
        session.command("w");
        EXPECT_EQ(session.message(), "1 lines written") << dangling;
        EXPECT_FALSE(marked_new(session)) << dangling;
    }
}

TEST(Write, AFailedSaveKeepsTheFileAndTheCountersAndSaysWhy) {
    // These are the three kernel calls of a save, so the failure is tried at each step.
    for (const KernelCall call : {KernelCall::open, KernelCall::write, KernelCall::close}) {
        files({{"a.txt", "old\n"}});
        EditorSession session("a.txt");
        session.change();
        fake_fail(call, 1, ErrorKind::NoSpaceLeft);
        // x writes and then quits, so it also shows that a failed save cancels the quit. With a
        // plain w the quit flag would prove nothing.
        session.command("x");
        EXPECT_EQ(session.message(), "not saved: no space left");
        EXPECT_EQ(file("a.txt"), "old\n");
        EXPECT_TRUE(has_unsaved_changes(current_buffer(session.editor)));
        EXPECT_FALSE(session.editor.quit_requested);
    }
}

// A refused save says why: the kernel's own reason when it has one (in place of the kind's
// message, which may not fit the cause), or else, for a refusal by permission, what the
// modes of the file and its directory tell. A kernel without failure_reason answers it with
// an error, which counts as no reason.
TEST(Write, ARefusedSaveSaysWhy) {
    const std::string refused = "not saved: not permitted for this user";
    const std::string machine = "/system belongs to this Linux machine: set HALVEX_ROOT";
    struct Case {
        const char* what;
        std::string file_mode, directory_mode;
        ErrorKind kind;
        std::string kernel_reason;
        bool reason_call_fails;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a read-only file", "0 0 444", "0 0 755", ErrorKind::NotPermitted, "", false,
         refused + ": the file is read-only"},
        {"a read-only directory", "0 0 644", "0 0 555", ErrorKind::NotPermitted, "", false,
         refused + ": its directory is read-only"},
        {"nothing read-only", "0 0 644", "0 0 755", ErrorKind::NotPermitted, "", false, refused},
        {"the kernel's reason", "0 0 444", "0 0 755", ErrorKind::NotPermitted, machine, false,
         "not saved: " + machine},
        {"the kernel's reason for another kind", "0 0 644", "0 0 755", ErrorKind::InvalidPath,
         "a write below HALVEX_ROOT follows no symbolic link", false,
         "not saved: a write below HALVEX_ROOT follows no symbolic link"},
        {"no reason call, a read-only file", "0 0 444", "0 0 755", ErrorKind::NotPermitted, "",
         true, refused + ": the file is read-only"},
        {"no reason call, nothing read-only", "0 0 644", "0 0 755", ErrorKind::NotPermitted, "",
         true, refused},
        {"no reason call, another kind", "0 0 444", "0 0 755", ErrorKind::InvalidPath, "", true,
         "not saved: invalid path"},
    };
    for (const Case& c : cases) {
        files({{"d/a.txt", "old\n"}});
        fake_kernel().directories.insert("d");
        fake_kernel().modes["d/a.txt"] = c.file_mode;
        fake_kernel().modes["d"] = c.directory_mode;
        EditorSession session("d/a.txt");
        fake_fail(KernelCall::open, 1, c.kind, c.kernel_reason);
        if (c.reason_call_fails) fake_fail(KernelCall::failure_reason, 1, ErrorKind::NotSupported);
        session.command("w");
        EXPECT_EQ(session.message(), c.message) << c.what;
    }
}

// Every other call forgets a reason, so the one shown is the failed save's own.
TEST(Write, AReasonOfAnEarlierCallIsNotShown) {
    files({{"a.txt", "old\n"}});
    EditorSession session("a.txt");
    session.change();
    fake_fail(KernelCall::stat, 1, ErrorKind::NotPermitted, "an earlier call's reason");
    fake_fail(KernelCall::write, 1, ErrorKind::NoSpaceLeft);
    session.command("w");
    EXPECT_EQ(session.message(), "not saved: no space left");
}

// :w NAME writes another file and leaves the buffer's own file, its name and its unsaved
// changes alone; a file of that name is replaced only with :w!.
TEST(Write, ANameWritesThatFileAndLeavesTheBuffersOwn) {
    files({{"a.txt", "a\n"}});
    EditorSession session("a.txt");
    session.change();
    session.command("w copy.txt");
    EXPECT_EQ(session.message(), "1 lines written to copy.txt");
    EXPECT_EQ(file("copy.txt"), "xa\n");
    EXPECT_EQ(file("a.txt"), "a\n");
    EXPECT_EQ(session.path(), "a.txt");
    EXPECT_TRUE(has_unsaved_changes(current_buffer(session.editor)));
    session.change();
    session.command("w copy.txt");
    EXPECT_EQ(session.message(), "not saved: copy.txt exists (:w! with the name replaces it)");
    EXPECT_EQ(file("copy.txt"), "xa\n");
    session.command("w! copy.txt");
    EXPECT_EQ(file("copy.txt"), "xxa\n");
    session.command("wq other.txt"); // written, but the buffer's changes are still unsaved
    EXPECT_EQ(file("other.txt"), "xxa\n");
    EXPECT_EQ(session.message(), "unsaved changes in a.txt: :w saves, :q! discards");
    EXPECT_FALSE(session.editor.quit_requested);
    session.command("w ./a.txt"); // the buffer's own file, however it is written
    EXPECT_EQ(session.message(), "1 lines written");
    EXPECT_EQ(file("a.txt"), "xxa\n");
    EXPECT_FALSE(has_unsaved_changes(current_buffer(session.editor)));
    fake_fail(KernelCall::open, 1, ErrorKind::NoSpaceLeft);
    session.command("w third.txt");
    EXPECT_EQ(session.message(), "not saved: third.txt: no space left");
}

// Another program wrote, made or replaced the file since the buffer read or last wrote
// it: :w refuses and says so, :w! writes anyway. A file removed since is written again.
TEST(Write, RefusesAFileChangedOnDiskUntilForced) {
    const std::string refusal =
        "not saved: the file changed on disk since it was read or written (:w! writes it anyway)";
    struct Case {
        const char* what;
        std::string name;
        bool exists;
        std::string others;
    };
    const std::vector<Case> cases = {
        {"rewritten", "a.txt", true, "another program's text\n"},
        {"made after a new file was opened", "new.txt", false, "made meanwhile\n"},
    };
    for (const Case& c : cases) {
        files({});
        if (c.exists) fake_kernel().files[c.name] = "a\n";
        EditorSession session(c.name);
        session.change();
        session.command("w");
        fake_kernel().files[c.name] = c.others;
        session.change();
        session.command("x");
        EXPECT_EQ(session.message(), refusal) << c.what;
        EXPECT_EQ(file(c.name), c.others) << c.what;
        EXPECT_FALSE(session.editor.quit_requested);
        session.command("w!");
        EXPECT_EQ(session.message(), "1 lines written") << c.what;
        session.change();
        session.command("w"); // the buffer's own write is no change by another program
        EXPECT_EQ(session.message(), "1 lines written") << c.what;
        fake_kernel().files.erase(c.name);
        session.command("w");
        EXPECT_EQ(session.message(), "1 lines written") << c.what;
    }
    files({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    EditorSession both("a.txt b.txt");
    both.command("bn");
    both.change();
    both.command("bp");
    fake_kernel().files["b.txt"] = "rewritten\n";
    both.command("wa");
    EXPECT_EQ(both.message(), "not saved: b.txt: the file changed on disk since it was read or "
                              "written (:w! writes it anyway)");
    EXPECT_EQ(file("b.txt"), "rewritten\n");
}

TEST(WriteAll, SavesChangedBuffersAndCountsThem) {
    struct Case {
        bool change_a;
        bool change_b;
        std::string message;
    };
    const std::vector<Case> cases = {
        {false, false, "0 files saved"},
        {false, true, "1 files saved"},
        {true, false, "1 files saved"},
        {true, true, "2 files saved"},
    };
    for (const Case& c : cases) {
        files({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
        EditorSession session("a.txt b.txt");
        // b is changed first and a is made current again, so in the cases where b is dirty :wa has
        // to find a buffer that isn't the current one.
        if (c.change_b) {
            session.command("bn");
            session.change();
            session.command("bp");
        }
        if (c.change_a) session.change();
        session.command("wa");
        EXPECT_EQ(session.message(), c.message);
        // The x lands in front of the a because the cursor starts at the beginning of the file.
        EXPECT_EQ(file("a.txt"), c.change_a ? "xa\n" : "a\n");
        EXPECT_EQ(file("b.txt"), c.change_b ? "xb\n" : "b\n");
        for (uint64_t i = 0; i < 2; i++) {
            // Each saved buffer must have its saved state recorded, including the one that isn't
            // current.
            EXPECT_FALSE(has_unsaved_changes(session.editor.buffers[i]));
        }
    }
}

TEST(WriteAll, StopsAtTheFirstFailureAndNamesTheFile) {
    files({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    EditorSession session("a.txt b.txt");
    session.command("bn");
    session.change();
    session.command("bp");
    // Fails the first write. Only b has changes, so that write must be b's; if the unchanged a
    // were written too, the fault would hit it and the message would name the wrong file.
    fake_fail(KernelCall::write, 1, ErrorKind::IoError);
    session.command("wqa");
    EXPECT_EQ(session.message(), "not saved: b.txt: I/O error");
    EXPECT_EQ(file("b.txt"), "b\n");
    EXPECT_FALSE(session.editor.quit_requested);
    // The fault was used up by the first attempt. b must still count as changed after the failure,
    // or this second command would skip it and quit without saving.
    session.command("xa");
    EXPECT_EQ(file("b.txt"), "xb\n");
    EXPECT_TRUE(session.editor.quit_requested);
}

// ---------------------------------------------------------------------------------------
// Quitting

TEST(Quit, RefusesWhileABufferHasUnsavedChanges) {
    struct Case {
        std::string command;
        bool change_a;
        bool change_b;
        bool quits;
        std::string message;
    };
    // q leaves the whole editor, so it looks at every buffer: with just b changed it refuses and
    // names b, and with both changed it names a. wq writes the current buffer first and then
    // applies the same test, so with b changed it still refuses, and the refusal replaces the line
    // count. xa and wqa save what has changed and so have nothing left to refuse.
    const std::vector<Case> cases = {
        {"q", false, false, true, ""},
        {"qa", false, false, true, ""},
        {"q", true, false, false, quit_refusal_a},
        {"qa", false, true, false, quit_refusal_b},
        {"q", true, true, false, quit_refusal_a},
        {"q!", true, true, true, ""},
        {"qa!", true, true, true, ""},
        {"x", false, false, true, "1 lines written"},
        {"wq", true, false, true, "1 lines written"},
        {"wq", false, true, false, quit_refusal_b},
        {"xa", true, true, true, "2 files saved"},
        {"wqa", false, true, true, "1 files saved"},
    };
    for (const Case& c : cases) {
        files({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
        EditorSession session("a.txt b.txt");
        if (c.change_b) {
            session.command("bn");
            session.change();
            session.command("bp");
        }
        if (c.change_a) session.change();
        session.command(c.command);
        EXPECT_EQ(session.editor.quit_requested, c.quits) << ":" << c.command;
        EXPECT_EQ(session.message(), c.message) << ":" << c.command;
    }
}

TEST(Quit, XWritesAnUnchangedFile) {
    files({{"a.txt", "a"}});
    EditorSession session("a.txt");
    // Removing the file behind the editor's back makes the write visible: the buffer is unchanged,
    // so the file can only return if x writes regardless.
    fake_kernel().files.erase("a.txt");
    session.command("x");
    EXPECT_EQ(file("a.txt"), "a");
    EXPECT_TRUE(session.editor.quit_requested);
}

// ---------------------------------------------------------------------------------------
// The buffer list

TEST(BufferList, NextAndPreviousWrapAround) {
    struct Case {
        std::string commands; // one letter each: n = :bn, p = :bp
        uint64_t current;
    };
    // There are three buffers and the session starts at index 0, so one p goes to 2 and three n
    // come back to 0.
    const std::vector<Case> cases = {
        {"n", 1}, {"nn", 2}, {"nnn", 0}, {"p", 2}, {"pp", 1}, {"np", 0},
    };
    for (const Case& c : cases) {
        files({{"a.txt", "a\n"}, {"b.rs", "b\n"}, {"c.md", "c\n"}});
        EditorSession session("a.txt b.rs c.md");
        for (const char k : c.commands) session.command(k == 'n' ? "bn" : "bp");
        EXPECT_EQ(session.editor.current, c.current) << c.commands;
        const char* paths[] = {"a.txt", "b.rs", "c.md"};
        const Language languages[] = {Language::None, Language::Rust, Language::Markdown};
        EXPECT_EQ(session.path(), paths[c.current]);
        // The language is that of the current file and must be set anew on each switch, or a.txt
        // would keep the colors of the buffer left behind.
        EXPECT_EQ(session.editor.language, languages[c.current]);
        EXPECT_EQ(&current_buffer(session.editor), &session.editor.buffers[c.current])
            << "the current buffer is its slot in the list";
    }
}

TEST(BufferList, OneBufferStaysCurrent) {
    files({{"a.txt", "a\n"}});
    EditorSession session("a.txt");
    // With one buffer the next and the previous are both itself, so the index must wrap to 0
    // instead of running past the list.
    session.command("bn");
    session.command("bp");
    EXPECT_EQ(session.editor.current, 0u);
    EXPECT_EQ(session.path(), "a.txt");
}

TEST(BufferList, EachBufferKeepsItsCursorAndScroll) {
    std::string text;
    // Fifty lines are more than three pages down can leave on screen from the top, so the scroll
    // position must become something other than 0.
    for (int i = 0; i < 50; i++) text += "line\n";
    files({{"a.txt", text}, {"b.txt", text}});
    EditorSession session("a.txt b.txt");
    session.type(std::string(3, char(KeyPageDown)));
    (void)session.frame();
    session.command("bn");
    EXPECT_EQ(current_buffer(session.editor).cursor_row, 0u);
    // The second bn wraps back to a.txt. Its last row is 49, and rows 27 to 49 are the final 23 of
    // the file; both numbers must survive the visit to b.txt, which has its own cursor at 0.
    session.command("bn");
    EXPECT_EQ(current_buffer(session.editor).cursor_row, 49u);
    EXPECT_EQ(current_buffer(session.editor).top_row, 27u);
}

TEST(BufferList, ListsEveryBufferOnOneLine) {
    files({{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}});
    EditorSession session("a.txt b.txt c.txt");
    session.command("bn");
    session.change();
    session.command("ls");
    // The numbers are list positions counted from 1. The star marks the current buffer, the plus
    // unsaved changes, and two blanks follow each entry, the last one included.
    EXPECT_EQ(session.message(), "[1] a.txt  [2*] b.txt+  [3] c.txt  ");
}

TEST(BufferList, OpenSwitchesToAnOpenFileOrAppendsANewBuffer) {
    files({{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"dir/c.txt", "c\n"}});
    fake_kernel().directories.insert("dir");
    EditorSession session("a.txt b.txt");
    session.command("e b.txt");
    EXPECT_EQ(session.editor.current, 1u);
    // Every spelling of one file is its one buffer.
    for (const char* name : {"./a.txt", "a.txt", ".//a.txt", "dir/../a.txt", "./dir/./../a.txt"}) {
        session.command("bn");
        session.command(std::string("e ") + name);
        EXPECT_EQ(session.editor.current, 0u) << name;
        EXPECT_EQ(session.editor.buffers.length, 2u) << name;
    }
    session.command("e ../a.txt"); // a file of the directory above is another one
    EXPECT_EQ(session.editor.current, 2u);
    session.command("e dir//c.txt");
    session.command("e ./dir/c.txt");
    EXPECT_EQ(session.editor.current, 3u);
    EXPECT_EQ(session.path(), "dir//c.txt");
    session.command("e   missing.txt  ");
    EXPECT_EQ(session.editor.current, 4u);
    EXPECT_EQ(session.path(), "missing.txt");
    EXPECT_EQ(lines_of(current_buffer(session.editor)), std::vector<std::string>{""});
    EXPECT_EQ(file("missing.txt"), "(none)");
    session.command("e dir");
    EXPECT_EQ(session.message(), "dir: is a directory");
    EXPECT_EQ(session.editor.current, 4u);
    EXPECT_EQ(session.editor.buffers.length, 5u);
}

TEST(BufferList, OpenReportsALoadError) {
    files({{"big.txt", std::string(MAX_FILE_SIZE + 1, 'a')}});
    // a.txt isn't on the disk, so the session starts with a new empty buffer. The failed load must
    // leave that as the single entry.
    EditorSession session("a.txt");
    session.command("e big.txt");
    EXPECT_EQ(session.message(), "big.txt: too large");
    EXPECT_EQ(session.editor.buffers.length, 1u);
}

TEST(BufferList, CloseMovesToTheNextOrTheLastAndQuitsAfterTheOnlyOne) {
    struct Case {
        uint64_t current;
        uint64_t after;
        std::string path;
    };
    // The buffers behind the closed one move down by one, so the next buffer takes over the same
    // index: closing 0 leaves 0, now b.txt. Closing the last, 2, has no successor and falls back
    // to 1.
    const std::vector<Case> cases = {
        {0, 0, "b.txt"},
        {1, 1, "c.txt"},
        {2, 1, "b.txt"},
    };
    for (const Case& c : cases) {
        files({{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}});
        EditorSession session("a.txt b.txt c.txt");
        make_current(session.editor, c.current);
        session.command("bd");
        EXPECT_EQ(session.editor.current, c.after);
        EXPECT_EQ(session.path(), c.path);
        EXPECT_EQ(session.editor.buffers.length, 2u);
        EXPECT_FALSE(session.editor.quit_requested);
    }
    // Closing the only buffer asks to quit, since the editor can't go on without a current one.
    files({{"a.txt", "a\n"}});
    EditorSession session("a.txt");
    session.command("bd");
    EXPECT_TRUE(session.editor.quit_requested);
}

TEST(BufferList, CloseRefusesUnsavedChangesUnlessForced) {
    files({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    EditorSession session("a.txt b.txt");
    session.change();
    session.command("bd");
    EXPECT_EQ(session.message(), "unsaved changes: :w saves, :bd! closes anyway");
    EXPECT_EQ(session.editor.buffers.length, 2u);
    // The forced close throws the change away rather than saving it, so the file on disk keeps its
    // old text.
    session.command("bd!");
    EXPECT_EQ(session.editor.buffers.length, 1u);
    EXPECT_EQ(session.path(), "b.txt");
    EXPECT_EQ(file("a.txt"), "a\n");
}

TEST(BufferList, BecomingCurrentResetsModeAndCacheAndClampsTheCursor) {
    files({{"a.rs", "fn a() {}\n/* open\n"}, {"b.rs", "x\n"}});
    EditorSession session("a.rs b.rs");
    (void)session.frame();
    // Drawing the frame has filled the cache with an entry for each of the file's two lines. This
    // gives the later check for 1 something to differ from.
    EXPECT_EQ(session.editor.cache.states.length, 2u);
    session.editor.mode = Mode::Insert;
    // The first line has 9 characters, so column 9 is valid in Insert mode but one too far in
    // Normal mode. Coming back in Normal mode must therefore clamp it to 8.
    current_buffer(session.editor).cursor_col = 9;
    run_command(session.editor, "bn"); // ":" typed in Insert mode would be text
    run_command(session.editor, "bp");
    EXPECT_EQ(session.editor.mode, Mode::Normal);
    // One entry is the starting state. No frame has been drawn since the switch, so a larger count
    // would mean states left over from before it.
    EXPECT_EQ(session.editor.cache.states.length, 1u);
    EXPECT_EQ(current_buffer(session.editor).cursor_col, 8u);
}

} // namespace
