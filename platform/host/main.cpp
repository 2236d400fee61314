// The host executable's entry: argv becomes the one argument string of a Halvex program.
#include <stdint.h>
#include <string>

#include "platform/host/argument_string.h"
#include "platform/host/host_kernel.h"
#include "runtime/frame.h"

int main(int argc, char** argv) {
    host_kernel_start();
    static std::string arguments;
    arguments = join_arguments(argc - 1, argv + 1);
    program_entry(reinterpret_cast<const uint8_t*>(arguments.data()), arguments.size());
}
