// Starting the traced child and ending the runner with it.
#include "platform/runner/runner_child.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/calls.h"
#include "platform/host/console.h"
#include "platform/host/host_kernel.h"

namespace {

// Room left below the argument string, so the entry's first pushes stay in the stack that
// exec mapped.
constexpr uint64_t stack_margin_bytes = 256;
constexpr uint64_t stack_alignment_bytes = 16;

// In the child: no descriptors but the one that reports a failed exec, its own process
// group (terminal signals are the runner's), no environment, then stopped for the tracer.
[[noreturn]] void become_program(const char* path, int report) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(1);
    setpgid(0, 0);
    if (report > 0) close_range(0, static_cast<unsigned>(report) - 1, 0);
    close_range(static_cast<unsigned>(report) + 1, ~0u, 0);
    raise(SIGSTOP);
    char* const argv[] = {const_cast<char*>(path), nullptr};
    char* const envp[] = {nullptr};
    execve(path, argv, envp);
    const int error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(1);
}

bool wait_for_stop(pid_t child, int signal_number) {
    int status;
    return waitpid(child, &status, __WALL) == child && WIFSTOPPED(status) &&
           WSTOPSIG(status) == signal_number;
}

// The Halvex entry state: the argument string on the stack, its address in rdi and its
// length in rsi.
bool place_arguments(pid_t child, const std::string& arguments) {
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, child, nullptr, &regs) != 0) return false;
    const uint64_t start =
        (regs.rsp - arguments.size() - stack_margin_bytes) & ~(stack_alignment_bytes - 1);
    iovec mine{const_cast<char*>(arguments.data()), arguments.size()};
    iovec theirs{reinterpret_cast<void*>(start), arguments.size()};
    if (!arguments.empty() && process_vm_writev(child, &mine, 1, &theirs, 1, 0) !=
                                  static_cast<ssize_t>(arguments.size())) {
        return false;
    }
    regs.rdi = start;
    regs.rsi = arguments.size();
    regs.rsp = start;
    return ptrace(PTRACE_SETREGS, child, nullptr, &regs) == 0;
}

void remove_child(pid_t child) {
    kill(child, SIGKILL);
    int status;
    while (waitpid(child, &status, __WALL) == child && !WIFEXITED(status) && !WIFSIGNALED(status)) {
    }
}

[[noreturn]] void end_with_signal(int signal_number) {
    host::abandon_all_handles();
    host::console_restore(host::Ending::Abnormal);
    signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

} // namespace

pid_t start_child(const char* path, const std::string& arguments, std::string& problem) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        problem = strerror(errno);
        return -1;
    }
    const pid_t child = fork();
    if (child < 0) {
        problem = strerror(errno);
        return -1;
    }
    if (child == 0) {
        close(report[0]);
        become_program(path, report[1]);
    }
    close(report[1]);
    bool started = wait_for_stop(child, SIGSTOP) &&
                   ptrace(PTRACE_SETOPTIONS, child, nullptr,
                          PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC) == 0 &&
                   ptrace(PTRACE_CONT, child, nullptr, nullptr) == 0;
    // A failed exec reports its errno through the pipe; a successful one closes it.
    int error = 0;
    if (started && read(report[0], &error, sizeof error) == sizeof error) {
        problem = strerror(error);
        started = false;
    }
    close(report[0]);
    if (started) {
        int status;
        started = waitpid(child, &status, __WALL) == child && WIFSTOPPED(status) &&
                  (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXEC << 8));
        if (!started) problem = "not an executable this machine can start";
    }
    if (started && !place_arguments(child, arguments)) {
        problem = "the argument string does not fit on the program's stack";
        started = false;
    }
    if (!started) {
        remove_child(child);
        return -1;
    }
    return child;
}

bool is_harmless_signal(int signal_number) {
    return signal_number == SIGWINCH || signal_number == SIGCHLD || signal_number == SIGURG ||
           signal_number == SIGCONT;
}

void end_by_exit(pid_t child, int64_t status) {
    remove_child(child);
    host_kernel_exit(status);
}

void end_by_fault(pid_t child, int signal_number) {
    remove_child(child);
    end_with_signal(signal_number);
}

void end_as_child_ended(int wait_status) {
    if (WIFSIGNALED(wait_status)) end_with_signal(WTERMSIG(wait_status));
    host_kernel_exit(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1);
}

void end_after_child_lost(pid_t child) {
    remove_child(child);
    end_with_signal(SIGKILL);
}
