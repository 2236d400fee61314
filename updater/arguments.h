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
enum class CommandProblem : uint8_t { None, FromNeedsSource, TooManyArguments };

struct UpdateCommand {
    CommandProblem problem;
    UpdateMode mode;
    Text source; // from mode: the release tree, trailing "/" removed
    Text root;   // trailing "/" removed; empty is the running system
};

UpdateCommand parse_command(Text arguments);

// The line printed for a problem, or an empty text for None.
Text command_problem_message(CommandProblem problem);
