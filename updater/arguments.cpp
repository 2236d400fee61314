// Argument splitting and mode choice. The host joins argv words with blanks and quotes a
// word that holds one, so a root with a space arrives as one quoted token.
#include "updater/arguments.h"

#include "runtime/count_of.h"
#include "runtime/frame.h"
#include "updater/paths.h"

namespace {

inline constexpr Text from_flag = "--from";

constexpr Text problem_messages[] = {
    "",
    "update: --from needs a <source>, see 'update -h'\n",
    "update: too many arguments, see 'update -h'\n",
    "",
    "",
};
static_assert(count_of(problem_messages) == count_through(CommandProblem::EmptyPath));

// The next token of `rest` and what follows it; false when only white space is left.
bool next_token(Text& rest, Text& token) {
    rest = trim_start(rest);
    if (rest.empty()) return false;
    if (rest.byte(0) == '"') {
        const Text inside = text_slice(rest, 1);
        const size_t close = find_byte(inside, '"');
        token = text_slice(inside, 0, close);
        rest = close < inside.length ? text_slice(inside, close + 1) : Text();
        return true;
    }
    const size_t space = find_byte(rest, ' ');
    token = text_slice(rest, 0, space);
    rest = space < rest.length ? text_slice(rest, space + 1) : Text();
    return true;
}

} // namespace

SplitArguments split_arguments(Text arguments) {
    SplitArguments split{};
    Text rest = arguments;
    Text token;
    while (next_token(rest, token)) {
        if (split.count < kept_tokens) split.tokens[split.count] = token;
        split.count++;
    }
    return split;
}

namespace {

// A word that looks like an option or a path that is empty, among the tokens kept; the
// token count's own problems come first.
void check_tokens(const SplitArguments& split, size_t first, UpdateCommand& command) {
    if (command.problem != CommandProblem::None) return;
    for (size_t i = first; i < split.count && i < kept_tokens; i++) {
        if (is_option(split.tokens[i])) {
            command.problem = CommandProblem::UnknownOption;
            command.word = split.tokens[i];
            return;
        }
        if (split.tokens[i].empty()) command.problem = CommandProblem::EmptyPath;
    }
}

} // namespace

UpdateCommand parse_command(Text arguments) {
    const SplitArguments split = split_arguments(arguments);
    UpdateCommand command{CommandProblem::None, UpdateMode::Fetch, Text(), Text(), Text()};
    if (split.count > 0 && text_equal(split.tokens[0], from_flag)) {
        if (split.count < 2 || split.count > 3) command.problem = CommandProblem::FromNeedsSource;
        command.mode = UpdateMode::From;
        command.source = without_trailing_slashes(split.tokens[1]);
        if (split.count == 3) command.root = without_trailing_slashes(split.tokens[2]);
        check_tokens(split, 1, command);
        return command;
    }
    if (split.count > 1) command.problem = CommandProblem::TooManyArguments;
    if (split.count == 1) command.root = without_trailing_slashes(split.tokens[0]);
    check_tokens(split, 0, command);
    return command;
}

Text command_problem_message(CommandProblem problem) {
    return problem_messages[static_cast<uint8_t>(problem)];
}
