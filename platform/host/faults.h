// Fault injection for the reliability tests (HALVEX_FAULT, see README.md here): fail the
// n-th call of a kind with an error kind, or kill the process at it as a power cut would;
// or fail the n-th of the host's own operations inside a call that is served (a flush, a
// rename, a background piece, a drain), so that every failure branch can be reached.
#pragma once

#include <stdint.h>
#include <string>
#include <string_view>

namespace host {

// Replaces the rules with those of `setting` and restarts the counts; an empty setting
// has no rules. Returns "" or, for a malformed setting, what is wrong with it (no rule
// is then in force).
std::string set_faults(std::string_view setting);

// The host's own operations that a fault can hit, named in HALVEX_FAULT with "host-".
enum class HostOperation {
    Flush,  // host-flush: an fsync of a file or a directory
    Rename, // host-rename: a rename (a commit's, or the rename call's)
    Piece,  // host-piece: a background piece written into a temporary file
    Drain,  // host-drain: the wait for a temporary file's pieces before commit or abandon
};
inline constexpr size_t host_operation_count = 4;

// Counts one operation of that kind (from any thread). When a rule hits it: kill ends the
// process; an error rule gives the errno the operation fails with. Otherwise 0.
int injected_operation_fault(HostOperation operation);

// Counts one call of `number`. When a rule hits it: a kill rule ends the process here
// (SIGKILL, nothing cleaned up); an error rule gives the failure to report instead of
// serving the call. Otherwise 0.
int64_t injected_fault(uint64_t number);

} // namespace host
