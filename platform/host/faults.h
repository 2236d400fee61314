// Fault injection for the reliability tests (HALVEX_FAULT, see README.md here): fail the
// n-th call of a kind with an error kind, or kill the process at it as a power cut would.
#pragma once

#include <stdint.h>
#include <string>
#include <string_view>

namespace host {

// Replaces the rules with those of `setting` and restarts the counts; an empty setting
// has no rules. Returns "" or, for a malformed setting, what is wrong with it (no rule
// is then in force).
std::string set_faults(std::string_view setting);

// Counts one call of `number`. When a rule hits it: a kill rule ends the process here
// (SIGKILL, nothing cleaned up); an error rule gives the failure to report instead of
// serving the call. Otherwise 0.
int64_t injected_fault(uint64_t number);

} // namespace host
