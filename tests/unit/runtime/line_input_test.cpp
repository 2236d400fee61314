// Line input over scripted console bytes: editing keys, hidden input, escape sequences.
#include "runtime/line_input.h"

#include <gtest/gtest.h>
#include <string>

#include "runtime/console_input.h"
#include "tests/support/fake_kernel.h"

namespace {

struct Typed {
    std::string line;
    std::string shown;
    size_t left; // bytes still unread
};

Typed type(const std::string& input, size_t capacity, Echo echo) {
    fake_kernel_reset();
    fake_kernel().console_input = input;
    char buffer[300];
    const LineRead read = read_line(buffer, capacity, echo);
    return {read.cancelled ? "(cancelled)" : std::string(read.line.data, read.line.length),
            fake_kernel().console_output, input.size() - fake_kernel().console_read};
}

TEST(ReadLine, EditsAndEchoes) {
    const struct {
        std::string input;
        size_t capacity;
        Echo echo;
        std::string line, shown;
        size_t left;
    } cases[] = {
        {"ab\x7f"
         "c\n",
         32, Echo::Shown, "ac", "ab\b \bc\n", 0},
        {"\x7f\x7f"
         "a\n",
         32, Echo::Shown, "a", "a\n", 0},
        {"secret\x7f\n", 256, Echo::Hidden, "secre", "\n", 0},
        {"a\x1b[Ab\n", 32, Echo::Shown, "ab", "ab\n", 0},
        {"a\x1bOPb\n", 32, Echo::Shown, "ab", "ab\n", 0},
        {"a\x1b[1;5Cb\n", 32, Echo::Shown, "ab", "ab\n", 0},
        {"a\x1b[3~b\n", 32, Echo::Shown, "ab", "ab\n", 0},
        {"a\rb\n", 32, Echo::Shown, "ab", "ab\n", 0},
        {"a\x08\t\x01\x80\xC3\xA9z\n", 32, Echo::Shown, "az", "az\n", 0},
        {"abcd\n", 3, Echo::Shown, "abc", "abc\n", 0},
        {"abcd\x7f"
         "e\n",
         3, Echo::Shown, "abe", "abc\b \be\n", 0},
        {"one\ntwo\n", 32, Echo::Shown, "one", "one\n", 4},
        {"\n", 32, Echo::Hidden, "", "\n", 0},
        // Ctrl-C cancels whatever was typed; Ctrl-D only an empty line, as in a shell.
        {"ab\x03"
         "cd\n",
         32, Echo::Shown, "(cancelled)", "ab\n", 3},
        {"\x04", 32, Echo::Hidden, "(cancelled)", "\n", 0},
        {"a\x04\n", 32, Echo::Shown, "a", "a\n", 0},
        {"a\x7f\x04", 32, Echo::Shown, "(cancelled)", "a\b \b\n", 0},
        // The end of the input cancels, with or without something typed.
        {"abc", 32, Echo::Shown, "(cancelled)", "abc\n", 0},
        {"", 256, Echo::Hidden, "(cancelled)", "\n", 0},
    };
    for (const auto& c : cases) {
        const Typed t = type(c.input, c.capacity, c.echo);
        EXPECT_EQ(t.line, c.line) << c.input;
        EXPECT_EQ(t.shown, c.shown) << c.input;
        EXPECT_EQ(t.left, c.left) << c.input;
    }
}

// Answers piped in whole, the pipe closed behind them: the watch of long work took them off
// the console and met the end; every answer is still read, the end cancels only after them.
TEST(ReadLine, AnswersKeptByTheWatchAreReadBeforeTheEnd) {
    fake_kernel_reset();
    fake_kernel().console_input = "one\ntwo\n";
    fake_kernel().pending_at_end = true;
    watch_for_interrupt("probe: interrupted");
    check_for_interrupt(Look::Now);
    EXPECT_EQ(fake_kernel().console_read, 8u);
    char buffer[32];
    for (const char* expected : {"one", "two"}) {
        const LineRead read = read_line(buffer, 32, Echo::Shown);
        EXPECT_FALSE(read.cancelled) << expected;
        EXPECT_EQ(std::string(read.line.data, read.line.length), expected);
    }
    EXPECT_TRUE(read_line(buffer, 32, Echo::Shown).cancelled);
}

// 32 of the 40 are kept and 8 vanish without echo. The one backspace therefore removes the 32nd
// "x", not a dropped one, and "y" takes its place.
TEST(ReadLine, DropsBytesPastTheCapacityUntilBackspaceFreesRoom) {
    const std::string input = std::string(40, 'x') + "\x7f" + "y\n";
    const Typed t = type(input, 32, Echo::Shown);
    EXPECT_EQ(t.line, std::string(31, 'x') + "y");
    EXPECT_EQ(t.shown, std::string(32, 'x') + "\b \by\n");
}

TEST(ReadLine, ALoneEscapeIsIgnored) {
    // The ESC is the last byte typed so far: nothing waits behind it, so the "[" typed
    // later is an ordinary character.
    fake_kernel_reset();
    fake_kernel().console_input = "a\x1b[b\n";
    fake_kernel().console_pauses = {2};
    char buffer[32];
    const LineRead read = read_line(buffer, 32, Echo::Shown);
    EXPECT_EQ(std::string(read.line.data, read.line.length), "a[b");
}

TEST(ReadYesKey, IsTrueOnlyForY) {
    const struct {
        std::string input;
        bool yes;
        size_t left;
    } cases[] = {
        {"y", true, 0},     {"Y", true, 0},       {"n", false, 0},       {"\n", false, 0},
        {"yes", true, 2},   {"\x1b[A", false, 0}, {"\x1bOPy", false, 1}, {"\x03y", false, 1},
        {"\x04", false, 0}, {"", false, 0},
    };
    for (const auto& c : cases) {
        fake_kernel_reset();
        fake_kernel().console_input = c.input;
        EXPECT_EQ(read_yes_key(), c.yes) << c.input;
        EXPECT_EQ(c.input.size() - fake_kernel().console_read, c.left) << c.input;
        EXPECT_EQ(fake_kernel().console_output, "");
    }
}

} // namespace
