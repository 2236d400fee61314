// The questions: the confirmation, the user name rule and the password loop, over scripted
// keyboard input.
#include "installer/questions.h"

#include "tests/unit/installer/installer_support.h"

namespace {

std::string str(Text t) {
    return std::string(t.data ? t.data : "", t.length);
}
std::string str(Answer a) {
    return a.cancelled ? "(cancelled)" : str(a.text);
}

void typed(const std::string& input) {
    // The reset comes first because it would discard the input; it also empties the console, so
    // each case sees its own output.
    fake_kernel_reset();
    fake_kernel().console_input = input;
}

TEST(ValidUserName, AcceptsALowerCaseLetterThenLettersDigitsDashesAndUnderscores) {
    // "rooter" and "roo" show that the reserved name is compared whole, not as a prefix. 32
    // letters is the longest name the prompt can return.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"r", true},
        {"a9", true},
        {"a-b_c", true},
        {"rooter", true},
        {"roo", true},
        {"z0-_", true},
        {std::string(32, 'a'), true},
        {"", false},
        {"root", false},
        {"Root", false},
        {"rOot", false},
        {"9lives", false},
        {"-a", false},
        {"_a", false},
        {"ab.c", false},
        {"a b", false},
        {" a", false},
        {"a\t", false},
        {"alice!", false},
        {"\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_user_name(Text(c.name.data(), c.name.size())), c.valid) << c.name;
    }
}

TEST(AskUserName, AsksAgainUntilTheNameIsAcceptable) {
    typed("\nRoot\nroot\n9lives\nab.c\na b\nalice\n");
    char buffer[user_name_bytes];
    EXPECT_EQ(str(ask_user_name(buffer)), "alice");
    const std::string prompt = "name of the first user: ";
    const std::string rule = "a lower-case letter, then letters, digits, - or _; not root\n";
    EXPECT_EQ(fake_kernel().console_output, prompt + "\n" + rule + prompt + "Root\n" + rule +
                                                prompt + "root\n" + rule + prompt + "9lives\n" +
                                                rule + prompt + "ab.c\n" + rule + prompt + "a b\n" +
                                                rule + prompt + "alice\n");
}

TEST(AskUserName, KeepsOnlyTheFirst32BytesTyped) {
    // The cut happens before the rule is applied, so 40 letters become an acceptable 32 and no
    // second prompt appears.
    typed(std::string(40, 'b') + "\n");
    char buffer[user_name_bytes];
    EXPECT_EQ(str(ask_user_name(buffer)), std::string(32, 'b'));
}

TEST(AskPassword, RefusesEmptyAndMismatchedEntriesAndShowsNothingTyped) {
    // The second entry is read even when the first was empty, and two empty ones count as empty,
    // not as a match. Delete removes the last byte; arrow keys and non-ASCII bytes are dropped.
    // The literal is split after \x7f because the c behind it would be read as part of the hex
    // escape.
    const struct {
        std::string input;
        std::string password;
        std::string shown_after_prompts; // the messages between rounds
    } cases[] = {
        {"secret\nsecret\n", "secret", ""},
        {"\nnot empty\nsecret\nsecret\n", "secret", "a password can't be empty\n"},
        {"\n\nsecret\nsecret\n", "secret", "a password can't be empty\n"},
        {"secret\nsecreT\nsecret\nsecret\n", "secret", "the two don't match\n"},
        {"secret\nsecre\nsecret\nsecret\n", "secret", "the two don't match\n"},
        {"ab\x7f"
         "c\nac\n",
         "ac", ""},
        {"a\x1b[Db\nab\n", "ab", ""},
        {"p\xC3\xA4ss\npss\n", "pss", ""},
    };
    for (const auto& c : cases) {
        typed(c.input);
        char buffer[password_bytes];
        EXPECT_EQ(str(ask_password("root", buffer)), c.password) << c.input;
        // The prompts end in bare newlines: not even placeholders are shown for typed characters.
        const std::string round = "password for root: \nagain: \n";
        EXPECT_EQ(fake_kernel().console_output,
                  c.shown_after_prompts.empty() ? round : round + c.shown_after_prompts + round)
            << c.input;
    }
}

// Every question of the installer stops on Ctrl-C, on Ctrl-D at an empty answer and at the
// end of the input, in either entry of a password, instead of asking again for ever.
TEST(Questions, CtrlCCtrlDAndTheEndOfInputCancel) {
    const std::string cancels[] = {"\x03", "ab\x03", "\x04", ""};
    for (const std::string& cancel : cancels) {
        char password[password_bytes];
        char name[user_name_bytes];
        typed(cancel);
        EXPECT_EQ(str(ask_password("root", password)), "(cancelled)") << cancel;
        typed("secret\n" + cancel);
        EXPECT_EQ(str(ask_password("root", password)), "(cancelled)") << cancel;
        typed("Root\n" + cancel);
        EXPECT_EQ(str(ask_user_name(name)), "(cancelled)") << cancel;
        typed("disk0" + cancel);
        EXPECT_FALSE(confirm_erase("disk0")) << cancel;
    }
}

TEST(AskPassword, KeepsAtMost256BytesOfEachEntry) {
    const std::string long_one(300, 'x');
    // Both entries reduce to the same 256 bytes. The 44 surplus ones must be swallowed with their
    // line, or they would become the second entry.
    typed(long_one + "\n" + std::string(256, 'x') + "\n");
    char buffer[password_bytes];
    EXPECT_EQ(str(ask_password("alice", buffer)), std::string(256, 'x'));
    EXPECT_EQ(fake_kernel().console_output, "password for alice: \nagain: \n");
}

TEST(ConfirmErase, IsTrueOnlyForTheExactName) {
    // Input stops at 32 bytes, so a 32-byte name followed by more still matches, while a 33-byte
    // name can't be confirmed at all.
    const struct {
        std::string name, input;
        bool confirmed;
    } cases[] = {
        {"disk0", "disk0\n", true},
        {"disk0", "Disk0\n", false},
        {"disk0", "disk0 \n", false},
        {"disk0", "disk\n", false},
        {"disk0", "\n", false},
        {"disk0", "yes\n", false},
        {"disk0",
         "disk1\x7f"
         "0\n",
         true},
        {std::string(32, 'd'), std::string(32, 'd') + "more\n", true},
        {std::string(33, 'd'), std::string(33, 'd') + "\n", false},
    };
    for (const auto& c : cases) {
        typed(c.input);
        EXPECT_EQ(confirm_erase(Text(c.name.data(), c.name.size())), c.confirmed) << c.input;
        // rfind with position 0 tests for a prefix, since the echo of the typed text follows the
        // prompt.
        EXPECT_EQ(fake_kernel().console_output.rfind(
                      "EVERYTHING ON " + c.name + " WILL BE ERASED. Type its name (" + c.name +
                          ") to install, anything else cancels: ",
                      0),
                  0u);
    }
}

} // namespace
