// The accounts step over the fake kernel: the two files byte for byte, the homes with
// their owners and modes in order, every failing call with its step text, and stored
// forms that could break a line of "/system/users".
#include "installer/accounts.h"

#include <vector>

#include "tests/unit/installer/installer_support.h"

namespace {

// Runs create_users against a fake kernel whose new system lies below "/target", and compares the
// files, directories, modes and call order it leaves. SetUp gives the directories the step expects
// to find; tests that loop call it again by hand, because files, recorded calls and a planned
// failure would otherwise carry over from case to case. create turns strings into the Text
// arguments, and step_of turns the step text of a StepError back into a string.
struct AccountsTest : ::testing::Test {
    void SetUp() override {
        fake_kernel_reset();
        for (const char* dir : {"/target", "/target/system", "/target/user"}) {
            fake_kernel().directories.insert(dir);
        }
    }
    StepError create(const std::string& root_pw, const std::string& name, const std::string& pw) {
        return create_users(Text(root_pw.data(), root_pw.size()), Text(name.data(), name.size()),
                            Text(pw.data(), pw.size()));
    }
};

std::string step_of(const StepError& e) {
    return std::string(e.step.data, e.step.length);
}

TEST_F(AccountsTest, WritesBothAccountsTheAdminGroupAndTheHomes) {
    const StepError result = create("root-pw", "alice", "alice-pw");
    EXPECT_EQ(result.kind, no_error);
    auto& k = fake_kernel();
    // The fields are name, uid, gid, home and stored password. The home has no "/target" in front,
    // since that is its path once the new system runs.
    EXPECT_EQ(k.files["/target/system/users"], "root:0:0:/user/root:$fake$root-pw\n"
                                               "alice:1000:1000:/user/alice:$fake$alice-pw\n");
    EXPECT_EQ(k.files["/target/system/groups"], "admin:10:alice\n");
    const std::map<std::string, std::string> modes = {
        {"/target/user/root", "0 0 700"},
        {"/target/user/alice", "1000 1000 700"},
        {"/target/system/users", "0 0 600"},
        {"/target/system/groups", "0 0 644"},
    };
    // Comparing the whole map also catches a mode set on any further path. Each value is uid, gid
    // and octal mode.
    EXPECT_EQ(k.modes, modes);
    EXPECT_TRUE(k.directories.count("/target/user/root"));
    EXPECT_TRUE(k.directories.count("/target/user/alice"));
    // Root's home first, both homes before the account file, that before the group file.
    std::vector<KernelCall> expected = {KernelCall::hash_password,  KernelCall::create,
                                        KernelCall::set_owner_mode, KernelCall::hash_password,
                                        KernelCall::create,         KernelCall::set_owner_mode,
                                        KernelCall::write_file,     KernelCall::set_owner_mode,
                                        KernelCall::write_file,     KernelCall::set_owner_mode};
    EXPECT_EQ(k.calls, expected);
}

TEST_F(AccountsTest, TheSamePasswordIsHashedOncePerAccount) {
    EXPECT_EQ(create("same", "bob", "same").kind, no_error);
    // Equal passwords still take two calls: the first stored form isn't reused for the second
    // account.
    EXPECT_EQ(fake_calls(KernelCall::hash_password), 2);
}

TEST_F(AccountsTest, AStoredFormOfTheWholeBufferIsWrittenByteForByte) {
    const std::string password(250, 'p'); // "$fake$" + 250 bytes: 256
    EXPECT_EQ(create(password, "r", "x").kind, no_error);
    const std::string& users = fake_kernel().files["/target/system/users"];
    EXPECT_EQ(users.substr(0, users.find('\n')), "root:0:0:/user/root:$fake$" + password);
}

// nth counts the calls of that one kind from 1, so the third set_owner_mode is the one for the
// account file, after the two homes.
struct FailureCase {
    KernelCall call;
    int nth;
    const char* step;
};

TEST_F(AccountsTest, EachFailingCallEndsTheStepWithItsText) {
    const FailureCase cases[] = {
        {KernelCall::hash_password, 1, "hashing a password"},
        {KernelCall::hash_password, 2, "hashing a password"},
        {KernelCall::create, 1, "creating a home"},
        {KernelCall::create, 2, "creating a home"},
        {KernelCall::set_owner_mode, 1, "giving a home to its user"},
        {KernelCall::set_owner_mode, 2, "giving a home to its user"},
        {KernelCall::write_file, 1, "writing /system/users"},
        {KernelCall::set_owner_mode, 3, "protecting /system/users"},
        {KernelCall::write_file, 2, "writing /system/groups"},
        {KernelCall::set_owner_mode, 4, "protecting /system/groups"},
    };
    for (const FailureCase& c : cases) {
        SetUp();
        fake_fail(c.call, c.nth, ErrorKind::IoError);
        const StepError e = create("root-pw", "alice", "alice-pw");
        EXPECT_EQ(step_of(e), c.step) << c.step << " " << c.nth;
        EXPECT_EQ(e.kind, ErrorKind::IoError) << c.step << " " << c.nth;
    }
}

TEST_F(AccountsTest, AHomeNameTakenByACopiedFileFailsCreatingAHome) {
    fake_kernel().files["/target/user/alice"] = "copied from the running system";
    const StepError e = create("root-pw", "alice", "alice-pw");
    EXPECT_EQ(step_of(e), "creating a home");
    EXPECT_EQ(e.kind, ErrorKind::AlreadyExists);
    EXPECT_TRUE(fake_kernel().directories.count("/target/user/root")); // made before it stays
    // Homes come before the account file, so a failure here leaves no account that lacks a home.
    EXPECT_FALSE(fake_kernel().files.count("/target/system/users"));
}

TEST_F(AccountsTest, AStoredFormThatWouldBreakALineIsRefused) {
    // The fake kernel's stored form carries the password, as no real hash would: a ":" or
    // a line feed in it would forge fields or whole accounts.
    for (const std::string password :
         {std::string("x\nroot:0:0:/user/root:"), std::string("a:b"), std::string("\n")}) {
        SetUp();
        // With the first password the file would gain a second line, "root:0:0:/user/root:", an
        // account with an empty stored form.
        const StepError root_refused = create(password, "alice", "fine");
        EXPECT_EQ(step_of(root_refused), "hashing a password");
        EXPECT_EQ(root_refused.kind, ErrorKind::InvalidArgument);
        SetUp();
        // As the user's password, the same text is reached only after root's was hashed and root's
        // home made, yet still before the account file is written.
        const StepError user_refused = create("fine", "alice", password);
        EXPECT_EQ(step_of(user_refused), "hashing a password");
        // SetUp wiped the first attempt, so this speaks for the second alone.
        EXPECT_FALSE(fake_kernel().files.count("/target/system/users"));
    }
}

} // namespace
