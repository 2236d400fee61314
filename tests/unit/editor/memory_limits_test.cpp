// Commands at the limits of the editor's memory, on its own arena: files of the largest size
// in every shape, several at once, opened and closed in turn. Nothing may end the editor;
// a command is done or refused with "not enough memory to ..." and then changed nothing,
// and :w afterwards saves exactly the text the editor shows. Each case runs in a child
// process on a fresh heap, where a panic shows as its exit status.
#include <chrono>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

#include "editor/arena.h"
#include "editor/buffer_list.h"
#include "tests/unit/editor/fresh_heap.h"
#include "tests/unit/editor/memory_session.h"

namespace {

using namespace shapes;

TEST(EditorArena, IsTheEditorsOwnSixtyFourMebibytes) {
    EXPECT_EQ(program_heap().size, editor_arena_bytes);
    EXPECT_EQ(editor_arena_bytes, 67108864u);
}

// 786432 one-character lines, a change, then a second file of the same shape: the second
// does not fit beside the first and is refused, and the change is still there to save.
TEST(MemoryLimits, ASecondLargestFileIsRefusedAndTheEditSurvives) {
    run_on_fresh_heap([] {
        files({{"a.txt", shape_one_character_lines()}, {"b.txt", shape_one_character_lines()}});
        EditorSession s("a.txt");
        s.type("x");
        const EditorState before = state_of(s.editor);
        s.command("e b.txt");
        EXPECT_EQ(s.message(), "not enough memory to open b.txt");
        EXPECT_TRUE(state_of(s.editor) == before);
        s.command("w");
        EXPECT_EQ(fake_kernel().files["a.txt"], "\n" + shape_one_character_lines().substr(2));
    });
}

// The start-up reports a file that cannot be held like any other load error.
TEST(MemoryLimits, AFileThatCannotBeHeldIsALoadErrorAtStartUp) {
    run_on_fresh_heap([] {
        files({{"a.txt", shape_one_character_lines()}, {"b.txt", shape_one_character_lines()}});
        Editor editor;
        // The failure names its file inside the argument text, which must outlive it.
        const std::string arguments = "a.txt b.txt";
        const OpenFailure failure = editor_open(editor, text_of(arguments));
        EXPECT_EQ(failure.error, ErrorKind::OutOfMemory);
        EXPECT_EQ(std::string(failure.name.data, failure.name.length), "b.txt");
        EXPECT_EQ(editor.buffers.length, 0u);
    });
}

// Whatever was opened and closed before, a file within the limit opens once the buffers
// holding large files are closed.
TEST(MemoryLimits, MemoryOfClosedFilesServesTheNextOnes) {
    run_on_fresh_heap([] {
        std::string six_byte_lines;
        while (six_byte_lines.size() < MAX_FILE_SIZE) six_byte_lines += "abcde\n";
        files({{"small.txt", "s\n"},
               {"chars.txt", shape_one_character_lines()},
               {"six.txt", six_byte_lines},
               {"feeds.rs", shape_empty_lines()},
               {"one.rs", shape_one_line()},
               {"multi.md", shape_multi_byte()},
               {"rust.rs", shape_rust_lines()}});
        EditorSession s("small.txt");
        const std::vector<std::string> order = {"chars.txt", "six.txt",  "feeds.rs", "one.rs",
                                                "chars.txt", "multi.md", "rust.rs",  "feeds.rs",
                                                "chars.txt", "six.txt",  "chars.txt"};
        for (const std::string& name : order) {
            s.command("e " + name);
            EXPECT_EQ(s.path(), name) << s.message();
            s.type("Gx");
            (void)s.frame();
            s.command("bd!");
        }
        EXPECT_EQ(s.path(), "small.txt");
    });
}

struct CommandCase {
    const char* keys;
    const char* refusal; // the message when it is refused; null: it completes
};

// Every kind of command that needs memory, one after another on one file of each shape.
void expect_commands_hold(const ShapeFile& shape, const std::vector<CommandCase>& cases) {
    run_on_fresh_heap([&] {
        files({{shape.path, shape.text()}, {"other.txt", "other\n"}});
        EditorSession s(std::string(shape.path) + " other.txt");
        for (const CommandCase& c : cases) {
            const bool done = press_checked(s, c.keys);
            if (c.refusal != nullptr) {
                EXPECT_FALSE(done) << shape.path << ": " << c.keys;
                EXPECT_EQ(s.message(), c.refusal) << shape.path << ": " << c.keys;
            }
            if (s.editor.mode != Mode::Normal) s.key(KeyEsc);
        }
        expect_saves_intact(s);
    });
}

const std::vector<CommandCase> command_kinds = {
    {"G", nullptr},
    {"yy", nullptr},
    {"100000p", nullptr},
    {"u", nullptr},
    {"ggyG", nullptr},
    {"P", nullptr},
    {"u", nullptr},
    {"\x12", nullptr},
    {"u", nullptr},
    {"ggdG", nullptr},
    {"u", nullptr},
    {"Goabc\x1b", nullptr},
    {"Oxyz\x1b", nullptr},
    {"ggix\n\x1b", nullptr},
    {"ggvGy", nullptr},
    {"ggvGd", nullptr},
    {"u", nullptr},
    {"gg3dd", nullptr},
    {"cwchanged\x1b", nullptr},
    {"/x\n", nullptr},
    {":bn\n", nullptr},
    {":bp\n", nullptr},
    {"100000\x12", nullptr},
    {"100000u", nullptr},
};

TEST(MemoryLimits, CommandsOnRustSourceInLinesOf40Bytes) {
    expect_commands_hold(shape_files[0], command_kinds);
}

TEST(MemoryLimits, CommandsOnLineFeedsOnly) {
    expect_commands_hold(shape_files[1], command_kinds);
}

TEST(MemoryLimits, CommandsOnOneLineOfTheWholeSize) {
    expect_commands_hold(shape_files[2], command_kinds);
}

TEST(MemoryLimits, CommandsOnTwoByteText) {
    expect_commands_hold(shape_files[3], command_kinds);
}

// The register of a whole file of one-character lines takes more than the arena has left.
TEST(MemoryLimits, CommandsOnOneCharacterLines) {
    expect_commands_hold(shape_files[4], {{"ggyG", "not enough memory to yank"},
                                          {"ggdG", "not enough memory to delete"},
                                          {"ggvGd", nullptr},
                                          {"u", nullptr}});
    expect_commands_hold(shape_files[4], command_kinds);
}

// Every change that was made can be undone, whatever it holds and however full the arena
// is: u right after it gives the text back. A change that could not be undone is not made.
TEST(EveryChange, IsUndoneByTheNextU) {
    const auto lines_of = [](size_t bytes, size_t total) {
        std::string line(bytes - 1, 'l');
        std::string text;
        while (text.size() + bytes <= total) text += line + "\n";
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"ggdG on 1.5 MiB of 64-byte lines", lines_of(64, MAX_FILE_SIZE), "ggdG"},
        {"ggdG on 600 KB of 6-byte lines", lines_of(6, 600000), "ggdG"},
        {"x on one line of 1.5 MB", std::string(1500000, 'o'), "x"},
        {"an insertion into one line of 1.5 MB", std::string(1500000, 'o'), "iab\x1b"},
        {"dd on one line of 1.5 MB", std::string(1500000, 'o'), "dd"},
    };
    for (const Case& c : cases) {
        run_on_fresh_heap([&] {
            files({{"f.txt", c.text}});
            EditorSession s("f.txt");
            ASSERT_TRUE(press_checked(s, c.keys)) << c.what << ": " << s.message();
            EXPECT_TRUE(saved_text(current_buffer(s.editor)) != c.text) << c.what;
            EXPECT_EQ(s.message(), "") << c.what;
            press_checked(s, "u");
            EXPECT_EQ(s.message(), "") << c.what;
            EXPECT_TRUE(saved_text(current_buffer(s.editor)) == c.text) << c.what;
        });
    }
}

// With four files of the largest size open, a command either is refused and changes
// nothing, or is done and undone by the next u.
TEST(EveryChange, IsUndoneWithFourLargestFilesOpen) {
    const std::vector<std::string> commands = {"ggdG", "dG", "ggyGP", "yy1000p", "x", "Gp"};
    run_on_fresh_heap([&] {
        put_shape_files();
        EditorSession s("rust.rs feeds.rs one.rs multi.md");
        for (uint64_t i = 0; i < 4; i++) {
            for (const std::string& keys : commands) {
                make_current(s.editor, i);
                const std::string before = saved_text(current_buffer(s.editor));
                if (!press_checked(s, keys)) continue;
                if (saved_text(current_buffer(s.editor)) == before) continue;
                if (!press_checked(s, "u")) continue; // refused: it changed nothing
                EXPECT_TRUE(saved_text(current_buffer(s.editor)) == before)
                    << s.path() << ": " << keys << ": " << s.message();
            }
        }
    });
}

// With the arena full, a change finds its room by giving up old undo steps: those of other
// buffers first; the current buffer keeps its newest step, so u still undoes.
TEST(EveryChange, OldHistoryGivesWayToAChange) {
    run_on_fresh_heap([] {
        files({{"a.txt", std::string(1200000, 'a') + "\n"}, {"b.txt", "b\nc\n"}});
        EditorSession s("a.txt b.txt");
        press_checked(s, "x"); // the step keeps the old line: a block of 8 MiB
        ASSERT_EQ(s.editor.buffers[0].history.undo_stack.length, 1u);
        s.command("bn");
        press_checked(s, "x");
        std::vector<void*> ballast;
        HeapNeed more;
        heap_need_add(more, frame_room_bytes, heap_max_alignment_bytes);
        heap_need_add(more, heap_chunk_bytes, heap_max_alignment_bytes);
        while (heap_can_serve(more)) ballast.push_back(heap_alloc(heap_chunk_bytes, 16));
        EXPECT_TRUE(press_checked(s, "dd")) << s.message();
        EXPECT_EQ(lines_of(current_buffer(s.editor)), std::vector<std::string>{"c"});
        EXPECT_EQ(s.editor.buffers[0].history.undo_stack.length, 0u);
        EXPECT_GE(current_buffer(s.editor).history.undo_stack.length, 1u);
        press_checked(s, "u");
        EXPECT_EQ(lines_of(current_buffer(s.editor)), (std::vector<std::string>{"", "c"}));
        for (void* block : ballast) heap_free(block, heap_chunk_bytes, 16);
    });
}

// An edit that would make the file larger than the editor opens is refused whole, by
// bytes as saved: raw bytes as one, every line end as the file writes it.
TEST(FileLimit, AnEditPastTheLargestFileIsRefused) {
    const std::string limit_message = "the file would be larger than 1.5 MiB";
    const std::string mb(1000000 - 1, 'm');
    const std::string full(MAX_FILE_SIZE - 1, 'f');
    std::string crlf_full;
    while (crlf_full.size() + 10 <= MAX_FILE_SIZE) crlf_full += "abcdefgh\r\n";
    crlf_full += std::string(MAX_FILE_SIZE - crlf_full.size(), 'c');
    struct Case {
        const char* what;
        std::string text;
        std::string keys;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"yGP on 1 MB", mb + "\n", "yGP", true},
        {"yyP on 1 MB", mb + "\n", "yyP", true},
        {"typing into a full file", full + "\n", "ix", true},
        {"Enter in a full file", full + "\n", "i\n", true},
        {"o on a full file", full + "\n", "o", true},
        {"a character deleted makes room for one", full + "\n", "xix\x1b", false},
        {"a CR LF line end takes two bytes", crlf_full.substr(1), "o", true},
        {"a LF line end takes one", full.substr(1) + "\n", "o", false},
        {"raw bytes count one each", std::string(MAX_FILE_SIZE - 2, '\xff'), "ix", false},
    };
    for (const Case& c : cases) {
        run_on_fresh_heap([&] {
            files({{"f.txt", c.text}});
            EditorSession s("f.txt");
            const bool done = press_checked(s, c.keys);
            EXPECT_EQ(!done, c.refused) << c.what << ": " << s.message();
            if (c.refused) EXPECT_EQ(s.message(), limit_message) << c.what;
            if (s.editor.mode != Mode::Normal) s.key(KeyEsc);
            s.command("w");
            EXPECT_LE(fake_kernel().files["f.txt"].size(), MAX_FILE_SIZE) << c.what;
        });
    }
}

// A bracketed paste past the limit is refused whole too.
TEST(FileLimit, APastePastTheLargestFileIsRefused) {
    run_on_fresh_heap([] {
        files({{"f.txt", std::string(MAX_FILE_SIZE - 3, 'f') + "\n"}});
        EditorSession s("f.txt");
        fake_kernel().console_input = "abc\x1b[201~";
        editor_event(s.editor, KeyEvent{KeyEventKind::PasteStart, 0});
        EXPECT_EQ(s.message(), "the file would be larger than 1.5 MiB");
        EXPECT_FALSE(has_unsaved_changes(current_buffer(s.editor)));
        fake_kernel().console_input = "ab\x1b[201~";
        fake_kernel().console_read = 0;
        editor_event(s.editor, KeyEvent{KeyEventKind::PasteStart, 0});
        EXPECT_EQ(s.message(), "");
        EXPECT_EQ(saved_text(current_buffer(s.editor)).size(), MAX_FILE_SIZE);
    });
}

// The commands added for vim users, over whole files of the largest size: each one
// completes or is refused whole, and u takes it back.
const std::vector<CommandCase> vim_command_kinds = {
    {":%s/e/ee/g\n", nullptr},
    {"u", nullptr},
    {"gg>G", nullptr},
    {"u", nullptr},
    {"ggVG<", nullptr},
    {"u", nullptr},
    {"gg100000J", nullptr},
    {"u", nullptr},
    {"ggVGJ", nullptr},
    {"u", nullptr},
    {"G100000rx", nullptr},
    {"u", nullptr},
    {"Gdi{", nullptr},
    {"u", nullptr},
    {"ggyi{", nullptr},
    {"x", nullptr},
    {"100000.", nullptr},
    {"u", nullptr},
    {"ggVGd", nullptr},
    {"u", nullptr},
    {"ggA\x17\x15\x1b", nullptr},
    {"100000\x04", nullptr},
    {":1\n", nullptr},
    {"cc\x1b", nullptr},
};

TEST(MemoryLimits, VimCommandsOnEveryShape) {
    for (const ShapeFile& shape : shape_files) expect_commands_hold(shape, vim_command_kinds);
}

// Combining marks take no cell, so one base can carry a whole file of them; the frame must
// not grow with them (a terminal keeps only a few per cell anyway).
TEST(MemoryLimits, LinesOfCombiningMarksDrawInAFrameOfTheScreensSize) {
    run_on_fresh_heap([] {
        std::string line = "x";
        for (int i = 0; i < 100000; i++) line += "\u0301";
        files({{"a.txt", line + "\n"}});
        EditorSession s("a.txt");
        press_checked(s, "yy");
        for (int i = 0; i < 20 && !refused(s); i++) press_checked(s, "p");
        EXPECT_GE(current_buffer(s.editor).lines.length, 5u);
        EXPECT_LE(s.frame().size(), 24u * 80 * 31 * 4);
    });
}

// The long run of the soak, for the benchmarks (bench/vemmit_soak_bench.py): the number of
// commands comes from HALVEX_SOAK_COMMANDS.
TEST(MemoryLimits, DISABLED_LongSoak) {
    const char* setting = getenv("HALVEX_SOAK_COMMANDS");
    const uint64_t count = setting != nullptr ? strtoull(setting, nullptr, 10) : 3000;
    run_on_fresh_heap([count] {
        const auto start = std::chrono::steady_clock::now();
        const SoakFigures f = soak(1572864, count);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        printf("soak: %llu commands in %.2f s, %.0f commands/s, %llu refused, peak arena use "
               "%zu bytes (%.2f MiB) of %zu\n",
               static_cast<unsigned long long>(f.commands), seconds.count(),
               f.commands / seconds.count(), static_cast<unsigned long long>(f.refusals),
               program_heap().peak, program_heap().peak / 1048576.0, program_heap().size);
    });
}

TEST(MemoryLimits, ARandomSoakNeverEndsTheEditor) {
    run_on_fresh_heap([] {
        const SoakFigures f = soak(20260101, 120);
        EXPECT_EQ(f.commands, 120u);
    });
}

} // namespace
