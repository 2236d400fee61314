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
        for (int i = 0; i < 786430; i++) line += "\u0301";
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
