// probe: a test-only program (never shipped) that drives one runtime routine per run, so
// end-to-end tests can use them on a real terminal and real files.
//   line | hidden      read_line (32 bytes shown, 256 hidden), print "[line]"
//   yes               read_yes_key twice, print "yes"/"no" for each
//   wait              print the decimal of every byte read, one a line, for ever
//   size              print console_size as "rows columns"
//   panic             enter the alternate screen, hide the cursor, then panic
//   status N          return N (a signed decimal) as the exit status
//   copy SRC DST      copy_file, print the error message or "copied"
#include "runtime/console.h"
#include "runtime/copy.h"
#include "runtime/frame.h"
#include "runtime/kernel.h"
#include "runtime/line_input.h"

constexpr ProgramSettings program_settings = {
    "probe <action>",
    "Drives one runtime routine for the end-to-end tests.",
    ArgumentMode::Required,
};

namespace {

constexpr size_t name_bytes = 32;
constexpr size_t password_bytes = 256;

void print_line(Text line) {
    console_print("[");
    console_print(line);
    console_print("]\n");
}

int32_t wait_for_bytes() {
    for (;;) {
        print_decimal(kernel::console_read_byte());
        console_print("\n");
    }
}

int32_t print_size() {
    const uint64_t size = kernel::console_size();
    print_decimal(size & 0xFFFFFFFF);
    console_print(" ");
    print_decimal(size >> 32);
    console_print("\n");
    return 0;
}

int32_t parse_status(Text text) {
    const bool negative = starts_with(text, "-");
    uint64_t value = 0;
    if (!parse_decimal(text_slice(text, negative ? 1 : 0), value)) return 2;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(value) : value);
}

int32_t copy(Text rest) {
    Text paths[2];
    if (split_fields(rest, ' ', paths, 2) != 2) return 2;
    const ErrorKind kind = copy_file(paths[0], paths[1]);
    console_print(kind == no_error ? Text("copied") : error_message(kind));
    console_print("\n");
    return kind == no_error ? 0 : 1;
}

} // namespace

int32_t program_main(Text arguments) {
    Text words[2];
    const size_t count = split_fields(arguments, ' ', words, 2);
    const Text action = words[0];
    const Text rest = count == 2 ? words[1] : Text();
    if (text_equal(action, "line") || text_equal(action, "hidden")) {
        char buffer[password_bytes];
        const bool shown = text_equal(action, "line");
        print_line(read_line(buffer, shown ? name_bytes : password_bytes,
                             shown ? Echo::Shown : Echo::Hidden));
        return 0;
    }
    if (text_equal(action, "yes")) {
        for (int i = 0; i < 2; i++) console_print(read_yes_key() ? Text("yes\n") : Text("no\n"));
        return 0;
    }
    if (text_equal(action, "wait")) return wait_for_bytes();
    if (text_equal(action, "size")) return print_size();
    if (text_equal(action, "panic")) {
        console_print("\x1b[?1049h\x1b[?25l");
        panic();
    }
    if (text_equal(action, "status")) return parse_status(rest);
    if (text_equal(action, "copy")) return copy(rest);
    console_print("probe: unknown action\n");
    return 2;
}
