// The program frame: what runs before and after a program's own main. It checks and trims
// the argument string, answers -h and usage errors, and ends the program with main's
// status. `panic` is the one fatal stop for broken invariants.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/panic.h"
#include "runtime/text.h"

enum class ArgumentMode : uint8_t { Required, Optional, None };

struct ProgramSettings {
    Text usage; // begins with the program's name, up to its first blank
    Text help;
    ArgumentMode argument_mode;
};

// Each program defines these two.
extern const ProgramSettings program_settings;
int32_t program_main(Text arguments);

// The executable's entry once the platform has the argument string; never returns.
[[noreturn]] void program_entry(const uint8_t* arguments, size_t length);

// What the frame does with an argument string, short of the exit: the status it would
// exit with. Kept apart from program_entry so it can be driven without ending the process.
int32_t run_frame(const ProgramSettings& settings, Text arguments, int32_t (*main)(Text));

// The program's name: its usage up to, not including, the first blank.
Text program_name(const ProgramSettings& settings);

inline constexpr int32_t usage_status = 2;
// A word of the command line that begins with "-" (a lone "-" is a name): no program takes
// options besides -h, so such a word is a mistyped option, never a file or a disk.
bool is_option(Text word);
// "<name>: unknown option <word>" and the usage line; the usage status.
int32_t refuse_option(const ProgramSettings& settings, Text word);
// An empty path argument (a variable that was not set) is refused, never taken for the
// running system's "/"; the usage status.
int32_t refuse_empty_path(const ProgramSettings& settings);
