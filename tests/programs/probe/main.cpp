// probe: a test-only program (never shipped) that drives one runtime routine per run, so
// end-to-end tests can use them on a real terminal and real files.
//   line | hidden      read_line (32 bytes shown, 256 hidden), print "[line]", or
//                     "cancelled" when the line was cancelled
//   yes               read_yes_key twice, print "yes"/"no" for each
//   wait              print the decimal of every byte read, one a line, until the input
//                     ends: then "end" and the status 129
//   hold TEXT         print TEXT with no line end, then as wait
//   size              print console_size as "rows columns"
//   busy              make clock_ticks calls for ever, never looking at the console
//   panic             enter the alternate screen, hide the cursor, then panic
//   status N          return N (a signed decimal) as the exit status
//   copy SRC DST      copy_file, print the error message or "copied"
//   ticks N           make N clock_ticks calls (the cost of a kernel call)
//   wild              make calls with addresses and lengths no kernel may trust, print
//                     each result
#include "runtime/console.h"
#include "runtime/console_input.h"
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
        const uint8_t byte = kernel::console_read_byte();
        if (console_input_ended()) {
            console_print("end\n");
            return status_hung_up;
        }
        print_decimal(byte);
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

int32_t count_ticks(Text rest) {
    uint64_t count = 0;
    if (!parse_decimal(rest, count)) return 2;
    uint64_t sum = 0;
    for (uint64_t i = 0; i < count; i++) sum += kernel::clock_ticks();
    return sum == 0 ? 1 : 0;
}

// Raw calls past the typed wrappers, as a broken or hostile program would make them.
int32_t wild_calls() {
    constexpr uint64_t unmapped = 0x7000dead0000;
    constexpr uint64_t huge = uint64_t{1} << 62;
    const struct {
        KernelCall call;
        uint64_t a, b, c, d;
    } calls[] = {
        {KernelCall::console_write, unmapped, 100, 0, 0},
        {KernelCall::console_write, 0, huge, 0, 0},
        {KernelCall::read_file, unmapped, 10, unmapped, 100},
        {KernelCall::read_file, 0, huge, 0, 0},
        {KernelCall::write_file, unmapped, huge, unmapped, huge},
        {KernelCall::stat, 0, 1, 0, huge},
        {KernelCall::list_dir, unmapped, 1, unmapped, huge},
        {KernelCall::hash_password, unmapped, huge, unmapped, 256},
        {KernelCall::open, unmapped, 5, 1, 0},
        {KernelCall::write, 1, unmapped, huge, 0},
        {KernelCall::close, 999, 1, 0, 0},
        {static_cast<KernelCall>(9999), 1, 2, 3, 4},
    };
    for (const auto& c : calls) {
        const int64_t result = kernel_call(static_cast<uint64_t>(c.call), c.a, c.b, c.c, c.d);
        if (result < 0) {
            console_print("-");
            print_decimal(static_cast<uint64_t>(-result));
        } else {
            print_decimal(static_cast<uint64_t>(result));
        }
        console_print("\n");
    }
    return 0;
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
        const LineRead read = read_line(buffer, shown ? name_bytes : password_bytes,
                                        shown ? Echo::Shown : Echo::Hidden);
        if (read.cancelled) {
            console_print("cancelled\n");
            return 1;
        }
        print_line(read.line);
        return 0;
    }
    if (text_equal(action, "yes")) {
        for (int i = 0; i < 2; i++) console_print(read_yes_key() ? Text("yes\n") : Text("no\n"));
        return 0;
    }
    if (text_equal(action, "wait")) return wait_for_bytes();
    if (text_equal(action, "hold")) {
        console_print(rest);
        return wait_for_bytes();
    }
    if (text_equal(action, "size")) return print_size();
    if (text_equal(action, "busy")) {
        console_print("busy\n");
        for (;;) (void)kernel::clock_ticks();
    }
    if (text_equal(action, "panic")) {
        console_print("\x1b[?1049h\x1b[?25l");
        panic();
    }
    if (text_equal(action, "status")) return parse_status(rest);
    if (text_equal(action, "copy")) return copy(rest);
    if (text_equal(action, "ticks")) return count_ticks(rest);
    if (text_equal(action, "wild")) return wild_calls();
    console_print("probe: unknown action\n");
    return 2;
}
