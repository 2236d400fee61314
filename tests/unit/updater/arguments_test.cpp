// Argument splitting and the mode choice, as tables.
#include "updater/arguments.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/unit/updater/update_trees.h"

namespace {

// Feeds argument strings through split_arguments and parse_command and checks the outcome row by
// row. Splitting separates tokens at blanks and lets double quotes hold blanks together; a closing
// quote ends its token, an unclosed one runs to the end, and a tab is an ordinary character. The
// count covers tokens beyond the three that are kept, so it must not be used as a bound for
// reading the kept ones: "a b c d e" counts 5 and stores 3.
TEST(SplitArguments, CountsEveryTokenAndKeepsTheFirstThree) {
    struct Case {
        std::string text;
        size_t count;
        std::vector<std::string> kept;
    } cases[] = {
        {"", 0, {}},
        {"   ", 0, {}},
        {"a", 1, {"a"}},
        {"  a  b", 2, {"a", "b"}},
        {"a b c d e", 5, {"a", "b", "c"}},
        {"\"my root\"", 1, {"my root"}},
        {"--from \"a b\" \"c d\"", 3, {"--from", "a b", "c d"}},
        {"\"unclosed rest", 1, {"unclosed rest"}},
        {"\"\" x", 2, {"", "x"}},
        {"\"a\"b", 2, {"a", "b"}},
        {"a\tb", 1, {"a\tb"}},
    };
    for (const Case& c : cases) {
        const SplitArguments split = split_arguments(txt(c.text));
        EXPECT_EQ(split.count, c.count) << c.text;
        for (size_t i = 0; i < c.kept.size(); i++)
            EXPECT_EQ(str(split.tokens[i]), c.kept[i]) << c.text;
    }
}

// A source of "/" is stripped to an empty text and is still a given source, so emptiness alone
// does not mean that it is missing. The option is matched in lowercase only: "--FROM a" is read as
// two plain arguments, one more than Fetch takes.
TEST(ParseCommand, ChoosesTheModeAndStripsTrailingSlashes) {
    struct Case {
        std::string text;
        CommandProblem problem;
        UpdateMode mode;
        std::string source, root;
    } cases[] = {
        {"", CommandProblem::None, UpdateMode::Fetch, "", ""},
        {"/", CommandProblem::None, UpdateMode::Fetch, "", ""},
        {"/nvme0p1//", CommandProblem::None, UpdateMode::Fetch, "", "/nvme0p1"},
        {"a b", CommandProblem::TooManyArguments, UpdateMode::Fetch, "", "a"},
        {"--from", CommandProblem::FromNeedsSource, UpdateMode::From, "", ""},
        {"--from / /nvme0p1", CommandProblem::None, UpdateMode::From, "", "/nvme0p1"},
        {"--from /usb/", CommandProblem::None, UpdateMode::From, "/usb", ""},
        {"--from a b c", CommandProblem::FromNeedsSource, UpdateMode::From, "a", "b"},
        {"--from \"a b/\" \"/r t\"", CommandProblem::None, UpdateMode::From, "a b", "/r t"},
        {"--FROM a", CommandProblem::TooManyArguments, UpdateMode::Fetch, "", "--FROM"},
    };
    for (const Case& c : cases) {
        const UpdateCommand command = parse_command(txt(c.text));
        EXPECT_EQ(command.problem, c.problem) << c.text;
        EXPECT_EQ(command.mode, c.mode) << c.text;
        // With a problem only the problem and the mode are checked; the source and root columns of
        // such rows are not compared.
        if (c.problem != CommandProblem::None) continue;
        EXPECT_EQ(str(command.source), c.source) << c.text;
        EXPECT_EQ(str(command.root), c.root) << c.text;
    }
}

// FromNeedsSource covers both too few and too many arguments after "--from", so "--from a b c"
// gets this first message too.
TEST(ParseCommand, ProblemMessagesAreTheUsageLines) {
    EXPECT_EQ(str(command_problem_message(CommandProblem::FromNeedsSource)),
              "update: --from needs a <source>, see 'update -h'\n");
    EXPECT_EQ(str(command_problem_message(CommandProblem::TooManyArguments)),
              "update: too many arguments, see 'update -h'\n");
}

} // namespace
