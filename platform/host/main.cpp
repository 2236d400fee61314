// The host executable's entry: argv becomes the one argument string of a Halvex program.
#include <stdint.h>
#include <sys/mman.h>

#include <string>

#include "platform/host/argument_string.h"
#include "platform/host/host_kernel.h"
#include "platform/host/paths.h"
#include "runtime/frame.h"

// The ends of the program's zeroed static data, from the linker.
extern "C" char __bss_start[];
extern "C" char _end[];

namespace {

constexpr uintptr_t huge_page_bytes = uintptr_t{2} << 20;

// The editor's arena is megabytes of zeroed static data that a large file touches page by
// page; taken in huge pages it costs a few faults instead of thousands (the kernel decides,
// and ignores the hint where it cannot follow it).
void ask_for_huge_pages() {
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(__bss_start) + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(_end) & ~(huge_page_bytes - 1);
    if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

} // namespace

int main(int argc, char** argv) {
    if (host::refused_start(argv[0], argc - 1, argv + 1)) {
        return host::real_root_refusal_status;
    }
    if (host::refused_update_onto_itself(argv[0], argc - 1, argv + 1)) {
        return host::update_onto_itself_status;
    }
    ask_for_huge_pages();
    host_kernel_start();
    static std::string arguments;
    arguments = join_arguments(argc - 1, argv + 1);
    program_entry(reinterpret_cast<const uint8_t*>(arguments.data()), arguments.size());
}
