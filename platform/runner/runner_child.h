// The traced child of halvex-run: how it is started with the Halvex entry state, and how
// the runner ends when the child does.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>

// Starts the executable stopped at its entry, with rdi/rsi holding the argument string
// placed on its stack. Returns the child, or -1 with `problem` saying why not.
pid_t start_child(const char* path, const std::string& arguments, std::string& problem);

// Signals that are no business of the program (it has no terminal of its own).
bool is_harmless_signal(int signal_number);

// The program made the exit call: the child is removed and the runner exits as the host
// kernel ends a program.
[[noreturn]] void end_by_exit(pid_t child, int64_t status);
// The program faulted: it is ended, and the runner ends with the same signal, as a kernel
// that kills a faulting program would report it.
[[noreturn]] void end_by_fault(pid_t child, int signal_number);
[[noreturn]] void end_as_child_ended(int wait_status);
[[noreturn]] void end_after_child_lost(pid_t child);
