// The program frame: argument checks, help and usage errors, then the program's main.
#include "runtime/frame.h"

#include "runtime/console.h"

namespace {

constexpr Text help_option = "-h";
// The spelling every other command-line tool answers as well.
constexpr Text long_help_option = "--help";

// "<name><problem><detail>", then the usage line; `problem` ends the first line.
void print_usage_error(const ProgramSettings& settings, Text problem, Text detail = Text()) {
    const Text name = program_name(settings);
    console_print(name);
    console_print(problem);
    console_print(detail);
    console_print("\nusage: ");
    console_print(settings.usage);
    console_print(" (see '");
    console_print(name);
    console_print(" -h')\n");
}

} // namespace

bool is_option(Text word) {
    return word.length > 1 && word.byte(0) == '-';
}

int32_t refuse_option(const ProgramSettings& settings, Text word) {
    print_usage_error(settings, ": unknown option ", word);
    return usage_status;
}

int32_t refuse_empty_path(const ProgramSettings& settings) {
    print_usage_error(settings, ": an empty path names nothing (an unset variable?)");
    return usage_status;
}

Text program_name(const ProgramSettings& settings) {
    return Text(settings.usage.data, find_byte(settings.usage, ' '));
}

int32_t run_frame(const ProgramSettings& settings, Text arguments, int32_t (*main)(Text)) {
    const Text text = trim_white_space(utf8_prefix(arguments));
    if (text_equal(text, help_option) || text_equal(text, long_help_option)) {
        console_print("usage: ");
        console_print(settings.usage);
        console_print("\n");
        console_print(settings.help);
        console_print("\n");
        return 0;
    }
    if (settings.argument_mode == ArgumentMode::Required && text.empty()) {
        print_usage_error(settings, ": missing argument");
        return usage_status;
    }
    if (settings.argument_mode == ArgumentMode::None && !text.empty()) {
        print_usage_error(settings, ": takes no arguments");
        return usage_status;
    }
    return main(text);
}
