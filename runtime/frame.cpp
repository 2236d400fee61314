// The program frame: argument checks, help and usage errors, then the program's main.
#include "runtime/frame.h"

#include "runtime/console.h"

namespace {

constexpr Text help_option = "-h";

// `problem` brings its own leading ": " and closing newline, so a program `copy` prints "copy:
// missing argument", then its usage line ending in "(see 'copy -h')".
void print_usage_error(const ProgramSettings& settings, Text problem) {
    const Text name = program_name(settings);
    console_print(name);
    console_print(problem);
    console_print("usage: ");
    console_print(settings.usage);
    console_print(" (see '");
    console_print(name);
    console_print(" -h')\n");
}

} // namespace

Text program_name(const ProgramSettings& settings) {
    return Text(settings.usage.data, find_byte(settings.usage, ' '));
}

int32_t run_frame(const ProgramSettings& settings, Text arguments, int32_t (*main)(Text)) {
    const Text text = trim_white_space(utf8_prefix(arguments));
    // Tested before the argument mode, so -h also works where arguments are refused. The whole
    // text must match: "-h x" goes on as an ordinary argument.
    if (text_equal(text, help_option)) {
        console_print("usage: ");
        console_print(settings.usage);
        console_print("\n");
        console_print(settings.help);
        console_print("\n");
        return 0;
    }
    // The text is already trimmed, so an argument string of nothing but blanks counts as missing.
    if (settings.argument_mode == ArgumentMode::Required && text.empty()) {
        print_usage_error(settings, ": missing argument\n");
        return 2;
    }
    if (settings.argument_mode == ArgumentMode::None && !text.empty()) {
        print_usage_error(settings, ": takes no arguments\n");
        return 2;
    }
    return main(text);
}
