// contract: a test-only program (never shipped) that runs the kernel contract's table on
// the kernel it runs on and prints one line per case, "agrees: NAME" or "differs: NAME:
// got ANSWER, expected ANSWER" (line feeds in answers shown as \n), then the count of
// cases that differ. The exit status is 0 only when every case agrees. It expects the
// kernel set up as kernel_contract.h says.
#include "runtime/console.h"
#include "runtime/frame.h"
#include "tests/programs/contract/kernel_contract.h"

constexpr ProgramSettings program_settings = {
    "contract",
    "Runs the kernel contract's cases and prints which ones differ.",
    ArgumentMode::None,
};

namespace {

void print_escaped(Text text) {
    size_t start = 0;
    for (size_t i = 0; i < text.length; i++) {
        if (text.data[i] != '\n') continue;
        console_print(text_slice(text, start, i - start));
        console_print("\\n");
        start = i + 1;
    }
    console_print(text_slice(text, start));
}

} // namespace

int32_t program_main(Text) {
    size_t differing = 0;
    for (size_t i = 0; i < contract_case_count; i++) {
        const ContractCase& c = contract_cases[i];
        ContractAnswer answer;
        run_contract_case(i, answer);
        if (text_equal(answer.text(), c.expected)) {
            console_print("agrees: ");
            console_print(c.name);
            console_print("\n");
            continue;
        }
        differing++;
        console_print("differs: ");
        console_print(c.name);
        console_print(": got ");
        print_escaped(answer.text());
        console_print(", expected ");
        print_escaped(c.expected);
        console_print("\n");
    }
    print_decimal(differing);
    console_print(" of ");
    print_decimal(contract_case_count);
    console_print(" cases differ\n");
    return differing == 0 ? 0 : 1;
}
