// The updater's command line: splitting the argument text into tokens (double quotes keep
// spaces) and choosing between fetch mode and from mode.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/text.h"

inline constexpr size_t kept_tokens = 3;

struct SplitArguments {
    size_t count;             // every token found
    Text tokens[kept_tokens]; // the first three, slices of the argument text
};

SplitArguments split_arguments(Text arguments);

enum class UpdateMode : uint8_t { Fetch, From };
enum class CommandProblem : uint8_t {
    None,
    FromNeedsSource,
    TooManyArguments,
    UnknownOption, // `word` is the option
    EmptyPath,     // a "" token: an unset variable, never the running system
};

struct UpdateCommand {
    CommandProblem problem;
    UpdateMode mode;
    Text source; // from mode: the release tree, trailing "/" removed
    Text root;   // trailing "/" removed; empty is the running system
    Text word;   // the unknown option
};

UpdateCommand parse_command(Text arguments);

// The line printed for a problem of the token count, or an empty text for the others.
Text command_problem_message(CommandProblem problem);
