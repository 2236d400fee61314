// Commits that finish behind the program. A committed close hands its temporary file over
// and returns; host threads flush the file, rename it into place and flush its directory,
// one commit after the other in the program's order, while the program goes on (receives
// the next file, hashes the next one). The flushes of the files overlap; the renames and
// the flushes of their directories stay in order, so the changes that survive a power cut
// are still a prefix of the program's.
//
// The program cannot tell a queued commit from a finished one: a call that could see the
// name waits for it first, and every call that changes names, writes to the console or
// ends the program waits for all of them (durability.h). A queued commit that fails fails
// every commit queued after it, and each is answered to the program by the next call on
// its path, or else by the next call that waits for the queue.
#pragma once

#include <stdint.h>
#include <string>
#include <string_view>

namespace host {

// Hands over the temporary file `fd` (every byte in it, nothing left in the background
// writer) named `temp_name` in the directory `dir`, to become `target` there; `path` is the
// host path it was opened by. The queue takes both descriptors. Result 0; or, while an earlier
// queued commit's failure has not been answered, that failure (the file is then removed, nothing
// replaced).
int64_t queue_commit(int dir, int fd, std::string temp_name, std::string target,
                     std::string_view path);

// Waits until every queued commit is renamed and its directory flushed. Result 0, or the
// failure of a queued commit that no call has answered yet (it counts as answered now).
int64_t finish_queued_commits();

// Every failed queued commit counts as answered (a call has told the program one failed):
// commits made from now on go ahead.
void commit_failures_answered();

// Before a call reads the host path `path` (a file, a stat; `listing`: the directory's
// entries): waits for the queued commits the call could see, then answers a failed commit
// of that very path. Result 0 or that failure.
int64_t settle_commits_on(std::string_view path, bool listing);

// Whether a queued commit makes the entry `name` of the directory `dir` (an O_PATH
// descriptor will do).
bool commit_queued_into(int dir, std::string_view name);

// A failed queued commit that nothing ever answered: the failure, else 0. For the end.
int64_t unanswered_commit_failure();

// A new run: no failure kept (the queue is empty after finish_queued_commits).
void forget_commit_failures();

} // namespace host
