// Changes to names reach the disk in the order the program made them. A change (a new
// file or directory, a rename, a remove) notes its directory; before the program's next
// change, before it writes to the console and before it ends, every queued commit is
// finished (each flushes its own directory after its rename) and every directory noted
// since the last time is flushed (fsync). So at most the latest change can be lost in a
// power cut, never an earlier one without it, and what the user reads has reached the
// disk.
#pragma once

#include <stdint.h>

namespace host {

// The directory open as `dir` (O_PATH will do) has an entry changed that is not durable
// yet.
void note_changed_directory(int dir);

// The barrier: waits for the queued commits (commit_queue.h), then flushes every noted
// directory. 0, or the failure of a queued commit not answered yet, or the failure of a
// flush. A flush's failure stays: every later barrier answers it again, so nothing after it
// can become durable.
int64_t make_changes_durable();

// The barrier before a call that changes something: a failure is the call's answer to the
// program (so it counts as reported). 0 or that failure.
int64_t barrier_before_change();

// The barrier without the wait for the queue: what a commit needs before it is queued.
int64_t flush_noted_directories();

// The commit queue's flush of the directory (an O_PATH descriptor will do) of the name it
// has just changed; `injected` is a HALVEX_FAULT errno counted for it, or 0. 0, or the
// kept failure of a flush.
int64_t flush_directory_now(int dir, int injected);

// The kept failure of a flush, or 0.
int64_t durability_failure();

// The barrier at the program's end: 0, or a failure that no call has answered to the
// program yet (a flush before a console write, whose answer programs do not look at).
int64_t make_changes_durable_at_end();

// A failed barrier (or a failed queued commit) that a call has answered to the program.
void durability_failure_reported();

// A new run: nothing noted, no failure.
void forget_durability_state();

} // namespace host
