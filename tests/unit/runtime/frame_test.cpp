// The program frame for the four programs' settings: help, usage errors, trimming,
// invalid UTF-8 and the status passed on; and panic.
#include "runtime/frame.h"

#include <gtest/gtest.h>
#include <string>

#include "editor/settings.h"
#include "evil/settings.h"
#include "installer/settings.h"
#include "tests/support/fake_kernel.h"
#include "updater/settings.h"

namespace {

// Copies by length, because a Text is a pointer and a length and may be a slice with no terminator
// after it.
std::string str(Text t) {
    return std::string(t.data, t.length);
}

// The frame calls main with nothing but the arguments, so what main saw and what it is to return
// travel through these globals. run sets them afresh for each case.
std::string main_saw;
bool main_called;
int32_t main_status;

int32_t recording_main(Text arguments) {
    main_called = true;
    main_saw = str(arguments);
    return main_status;
}

struct Outcome {
    int32_t status;
    std::string output;
    bool called;
    std::string arguments;
};

// The default status 7 differs from the 0 of help and the 2 of a usage error, so the status alone
// tells which path the frame took.
Outcome run(const ProgramSettings& settings, const std::string& arguments, int32_t status = 7) {
    fake_kernel_reset();
    main_called = false;
    main_saw.clear();
    main_status = status;
    const int32_t result =
        run_frame(settings, Text(arguments.data(), arguments.size()), recording_main);
    return {result, fake_kernel().console_output, main_called, main_saw};
}

std::string help_of(const ProgramSettings& s) {
    return "usage: " + str(s.usage) + "\n" + str(s.help) + "\n";
}

// Builds the two expected lines, the problem and then the usage with a pointer to -h. The name is
// passed apart from the usage, so the test does not lean on program_name.
std::string usage_error(const std::string& name, const std::string& usage, const char* problem) {
    return name + ": " + problem + "\nusage: " + usage + " (see '" + name + " -h')\n";
}

// "install <disk>" is cut at the blank to "install", while a usage without a blank, such as
// "evil", is taken whole.
TEST(ProgramName, IsTheUsageUpToItsFirstBlank) {
    EXPECT_EQ(str(program_name(evil_settings)), "evil");
    EXPECT_EQ(str(program_name(update_settings)), "update");
    EXPECT_EQ(str(program_name(install_settings)), "install");
    EXPECT_EQ(str(program_name(vemmit_settings)), "vemmit");
}

TEST(Frame, AnswersHelpForEveryProgram) {
    for (const ProgramSettings* s :
         {&evil_settings, &update_settings, &install_settings, &vemmit_settings}) {
        for (const char* args : {"-h", " \t-h\t ", "\xE3\x80\x80-h\n", "--help", " --help "}) {
            const Outcome o = run(*s, args);
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.output, help_of(*s));
            EXPECT_FALSE(o.called);
        }
    }
}

TEST(Frame, GivesTheUsageErrorsOfEachArgumentMode) {
    struct Case {
        const ProgramSettings* settings;
        std::string arguments;
        std::string output; // empty: main is called
        std::string main_saw;
    } cases[] = {
        {&install_settings, "", usage_error("install", "install <disk>", "missing argument"), ""},
        {&install_settings, " \t\n\xC2\xA0\xE3\x80\x80",
         usage_error("install", "install <disk>", "missing argument"), ""},
        {&install_settings,
         "\xFF"
         "disk",
         usage_error("install", "install <disk>", "missing argument"), ""},
        {&vemmit_settings, "", usage_error("vemmit", "vemmit <file>...", "missing argument"), ""},
        {&evil_settings, "x", usage_error("evil", "evil", "takes no arguments"), ""},
        {&evil_settings, "-h more", usage_error("evil", "evil", "takes no arguments"), ""},
        {&evil_settings, "-H", usage_error("evil", "evil", "takes no arguments"), ""},
        {&evil_settings, "  ", "", ""},
        {&update_settings, "", "", ""},
        {&update_settings, "-h more", "", "-h more"},
        {&update_settings, "--helps", "", "--helps"},
        {&install_settings,
         "ab\xFF"
         "cd",
         "", "ab"},
        {&install_settings, "  nvme0  x \t", "", "nvme0  x"},
        {&vemmit_settings, "a.rs b.c", "", "a.rs b.c"},
    };
    for (const Case& c : cases) {
        const Outcome o = run(*c.settings, c.arguments);
        if (c.output.empty()) {
            EXPECT_TRUE(o.called) << c.arguments;
            EXPECT_EQ(o.arguments, c.main_saw) << c.arguments;
            EXPECT_EQ(o.status, 7);
            EXPECT_EQ(o.output, "");
        } else {
            EXPECT_FALSE(o.called) << c.arguments;
            EXPECT_EQ(o.status, 2) << c.arguments;
            EXPECT_EQ(o.output, c.output) << c.arguments;
        }
    }
}

TEST(Frame, PassesMainsStatusOnUnchanged) {
    // 256 and -1 would come back as 0 and 255 if the status were cut to eight bits; the two limits
    // cover the full 32-bit range.
    for (int32_t status : {0, 1, -1, 255, 256, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(run(update_settings, "", status).status, status);
    }
}

// The status is widened to 64 bits with its sign. Zero extension would turn -1 into 4294967295.
TEST(Exit, SignExtendsTheStatus) {
    fake_kernel_reset();
    EXPECT_EQ(status_of_exit([] { kernel::exit(-1); }), -1);
    EXPECT_EQ(status_of_exit([] { kernel::exit(INT32_MIN); }), int64_t{INT32_MIN});
}

TEST(Panic, WritesSixBytesAndExitsWith101) {
    fake_kernel_reset();
    EXPECT_EQ(status_of_exit([] { panic(); }), 101);
    EXPECT_EQ(fake_kernel().console_output, "panic\n");
}

// Start 3 lies past the 2 bytes of "ab" and panics before any Text is returned. A start equal to
// the length is still allowed and gives an empty slice.
TEST(Panic, EndsACutOutsideItsText) {
    fake_kernel_reset();
    EXPECT_EQ(status_of_exit([] { (void)text_slice("ab", 3); }), 101);
    EXPECT_EQ(fake_kernel().console_output, "panic\n");
}

} // namespace
