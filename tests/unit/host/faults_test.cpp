// HALVEX_FAULT: strict parsing, and the effect of each kind of rule.
#include <signal.h>
#include <stdlib.h>

#include "tests/unit/host/host_fixture.h"

namespace {

using FaultsTest = HostKernelTest;

// Runs the host kernel with fault rules that make a chosen call fail or kill the process. This
// helper hands back the text of the configuration's answer, so refused settings can be examined,
// while the fixture's configure asserts acceptance. Rules have the form call:count:effect,
// separated by commas, and counting starts when settings are applied. The tests that kill or exit
// the process run in a child, and the parent then looks at the exit or at the files left behind.
std::string configure_faults(const std::string& root, const char* faults) {
    HostSettings settings;
    settings.root = root.c_str();
    settings.faults = faults;
    return host_kernel_configure(settings);
}

TEST_F(FaultsTest, WellFormedSettingsAreAccepted) {
    for (const char* setting :
         {"", "close:2:NoSpaceLeft,write:5:kill", "exit:1:kill", "list_disks:3:IoError",
          "write:1000000000:UnknownError", "create:1:InvalidArgument,create:1:kill"}) {
        EXPECT_EQ(configure_faults(root, setting), "") << setting;
    }
}

TEST_F(FaultsTest, MalformedSettingsAreRefusedWithTheEntryNamed) {
    // Each entry breaks one rule: a missing field, a count that is zero, signed, not a number or
    // too large, an unknown call or kind, wrong case, a stray space, or an empty entry after a
    // comma.
    for (const char* setting :
         {"write", "write:1", "write:0:kill", "write:x:kill", "write:-1:kill", "write:01x:kill",
          "wirte:1:kill", "write:1:NoSuchKind", "write:1:BadHttpAnswer", "write:1:nospaceleft",
          "write:1:kill,", ",", "write:1:kill:more", " write:1:kill", "write:99999999999:kill"}) {
        const std::string problem = configure_faults(root, setting);
        EXPECT_NE(problem.find("HALVEX_FAULT"), std::string::npos) << setting;
        // Looks just for the quote mark that opens the quoted entry, so the wording of the message
        // may change freely.
        EXPECT_NE(problem.find("'"), std::string::npos) << setting;
    }
}

TEST_F(FaultsTest, ARefusedSettingLeavesNoRuleInForce) {
    // The first entry is valid and the second is not. The create below would fail with IoError if
    // rules took effect as they were parsed.
    EXPECT_NE(configure_faults(root, "create:1:IoError,bad"), "");
    EXPECT_EQ(create("/f", CreateKind::File), 0);
}

TEST_F(FaultsTest, OnlyTheNthCallOfThatKindFailsAndDoesNothing) {
    configure("create:2:NoSpaceLeft");
    EXPECT_EQ(create("/one", CreateKind::File), 0);
    EXPECT_EQ(kind_of(create("/two", CreateKind::File)), ErrorKind::NoSpaceLeft);
    EXPECT_EQ(create("/three", CreateKind::File), 0);
    // The failed second create left no file behind, and the third went through, so a rule fires
    // once and not from its count onwards.
    EXPECT_EQ(host_names(""), "one\nthree\n");
}

TEST_F(FaultsTest, CallsOfOtherKindsDoNotCount) {
    configure("write_file:2:IoError");
    EXPECT_EQ(create("/f", CreateKind::File), 0);
    EXPECT_EQ(write_file("/f", "1"), 1);
    EXPECT_EQ(create("/g", CreateKind::File), 0);
    // This is the fourth call but the second write_file, so the rule fires here.
    EXPECT_EQ(kind_of(write_file("/f", "2")), ErrorKind::IoError);
    EXPECT_EQ(get("f"), "1");
}

TEST_F(FaultsTest, AFailedCommitLeavesTheOldFileAndReleasesTheHandle) {
    put("f", "old");
    configure("close:1:NoSpaceLeft");
    const int64_t handle = call_path(KernelCall::open, "/f", 1);
    std::string_view data = "new";
    EXPECT_EQ(call(KernelCall::write, handle, address_of(data.data()), data.size()), 3);
    EXPECT_EQ(kind_of(call(KernelCall::close, handle, 1)), ErrorKind::NoSpaceLeft);
    EXPECT_EQ(get("f"), "old");
    EXPECT_EQ(host_names(""), "f\n");
    // The failed close has already used up the handle, so a caller must not retry it; the data has
    // to be written again through a new handle.
    EXPECT_EQ(kind_of(call(KernelCall::close, handle, 1)), ErrorKind::InvalidArgument);
}

TEST_F(FaultsTest, ConfiguringAgainRestartsTheCounts) {
    configure("create:2:IoError");
    EXPECT_EQ(create("/a", CreateKind::File), 0);
    configure("create:2:IoError");
    // With the old count kept, this would be the second create and would fail.
    EXPECT_EQ(create("/b", CreateKind::File), 0);
    EXPECT_EQ(kind_of(create("/c", CreateKind::File)), ErrorKind::IoError);
}

TEST_F(FaultsTest, AKillRuleEndsTheProcessAtThatCallWithNothingCleanedUp) {
    configure("write_file:2:kill");
    // The statement runs in a child process. Its exit(0) is reached only if the rule does not
    // fire, and then the signal check fails.
    EXPECT_EXIT(
        {
            (void)write_file("/f", "first");
            (void)write_file("/f", "second");
            exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // The child worked in the same temporary directory, so the parent can see that the second
    // write had not replaced the first.
    EXPECT_EQ(get("f"), "first");
}

TEST_F(FaultsTest, TheHostRefusesToStartOnAMalformedSetting) {
    // The variable is set in the child alone, so the other tests do not see it. The pattern is
    // matched against what the child prints on stderr.
    EXPECT_EXIT(
        {
            setenv("HALVEX_FAULT", "write:5:kil", 1);
            host_kernel_start();
            exit(0);
        },
        ::testing::ExitedWithCode(2), "HALVEX_FAULT: .*'write:5:kil'");
}

TEST_F(FaultsTest, TheHostRefusesToStartOnARootThatIsNotThere) {
    EXPECT_EXIT(
        {
            setenv("HALVEX_ROOT", "/nonexistent-halvex-root", 1);
            host_kernel_start();
            exit(0);
        },
        ::testing::ExitedWithCode(2), "HALVEX_ROOT '/nonexistent-halvex-root'");
}

} // namespace
