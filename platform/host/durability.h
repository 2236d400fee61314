// Changes to names reach the disk in the order the program made them. A change (a new
// file or directory, a commit's rename, a rename, a remove) notes its directory; before
// the program's next change, before it writes to the console and before it ends, every
// directory noted since the last time is flushed (fsync). So at most the latest change
// can be lost in a power cut, never an earlier one without it, and what the user reads
// has reached the disk.
#pragma once

#include <stdint.h>

namespace host {

// The directory open as `dir` (O_PATH will do) has an entry changed that is not durable
// yet.
void note_changed_directory(int dir);

// The barrier: flushes every noted directory. 0, or the failure of a flush. A failure
// stays: every later barrier answers it again, so nothing after it can become durable.
int64_t make_changes_durable();

// The barrier at the program's end: 0, or a failure that no call has answered to the
// program yet (a flush before a console write, whose answer programs do not look at).
int64_t make_changes_durable_at_end();

// A failed barrier that a call has answered to the program.
void durability_failure_reported();

// A new run: nothing noted, no failure.
void forget_durability_state();

} // namespace host
