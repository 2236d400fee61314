// halvex-run: runs a real Halvex executable on Linux. The executable starts as a traced
// child under PTRACE_SYSEMU, so none of its system calls ever reaches Linux: each
// `syscall` stops it, and the host kernel serves the call from this process, reaching the
// child's memory through process_vm_readv/writev. The child has no file descriptors and an
// empty environment; it sees nothing of Linux but what the kernel calls give it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/host/argument_string.h"
#include "platform/host/host_kernel.h"
#include "platform/host/paths.h"
#include "platform/runner/runner_child.h"

namespace {

// The exit status a shell gives a command that could not be started.
constexpr int not_started_status = 127;
constexpr int usage_status = 2;

struct ChildMemory final : GuestMemory {
    pid_t pid;
    explicit ChildMemory(pid_t child) : pid(child) {}

    bool read(uint64_t address, void* out, size_t length) override {
        return transfer(address, out, length, false);
    }
    bool write(uint64_t address, const void* in, size_t length) override {
        return transfer(address, const_cast<void*>(in), length, true);
    }

  private:
    bool transfer(uint64_t address, void* local, size_t length, bool to_child) {
        size_t done = 0;
        while (done < length) {
            iovec mine{static_cast<char*>(local) + done, length - done};
            iovec theirs{reinterpret_cast<void*>(address + done), length - done};
            const ssize_t n = to_child ? process_vm_writev(pid, &mine, 1, &theirs, 1, 0)
                                       : process_vm_readv(pid, &mine, 1, &theirs, 1, 0);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
};

// The call number and its four arguments, as the Halvex ABI passes them.
int64_t serve_call(ChildMemory& memory, user_regs_struct& regs) {
    return host_kernel_call(memory, regs.orig_rax, regs.rdi, regs.rsi, regs.rdx, regs.r10);
}

[[noreturn]] void run(pid_t child) {
    ChildMemory memory(child);
    for (;;) {
        if (ptrace(PTRACE_SYSEMU, child, nullptr, nullptr) != 0) end_after_child_lost(child);
        int status;
        if (waitpid(child, &status, __WALL) != child) end_after_child_lost(child);
        if (!WIFSTOPPED(status)) end_as_child_ended(status);
        const int signal_number = WSTOPSIG(status);
        if (signal_number != (SIGTRAP | 0x80)) {
            if (is_harmless_signal(signal_number)) continue;
            end_by_fault(child, signal_number);
        }
        user_regs_struct regs;
        if (ptrace(PTRACE_GETREGS, child, nullptr, &regs) != 0) end_after_child_lost(child);
        if (regs.orig_rax == 0) end_by_exit(child, static_cast<int64_t>(regs.rdi));
        regs.rax = static_cast<uint64_t>(serve_call(memory, regs));
        if (ptrace(PTRACE_SETREGS, child, nullptr, &regs) != 0) end_after_child_lost(child);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: halvex-run EXECUTABLE [ARGUMENT...]\n");
        return usage_status;
    }
    if (host::refused_start(argv[1], argc - 2, argv + 2)) {
        return host::real_root_refusal_status;
    }
    if (host::refused_update_onto_itself(argv[1], argc - 2, argv + 2)) {
        return host::update_onto_itself_status;
    }
    const std::string arguments = join_arguments(argc - 2, argv + 2);
    std::string problem;
    const pid_t child = start_child(argv[1], arguments, problem);
    if (child < 0) {
        fprintf(stderr, "halvex-run: %s: %s\n", argv[1], problem.c_str());
        return not_started_status;
    }
    host_kernel_start();
    run(child);
}
