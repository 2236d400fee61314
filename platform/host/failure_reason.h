// Why a call failed, where its kind cannot say: the host kernel refuses some calls for
// reasons of its own (a write to the Linux machine's own system directories, a symbolic
// link on a write's path below the root), which no error kind names. The reason is kept
// for the program's failure_reason call until its next call. The host's longer line about
// it, and every other line the host says to the user on stderr, waits while the program's
// full screen is up (it would be drawn over the screen and lost with it) and is said once
// the screen is left; a line about a reason that the program fetched is not said at all,
// since the program has shown it.
#pragma once

#include <stdint.h>
#include <string_view>

#include "platform/host/guest_memory.h"

namespace host {

// The reason of the call being served, which fails with it.
void set_failure_reason(std::string_view reason);
// Every call but failure_reason begins with this, and every call that succeeds ends with
// it: the reason is always the latest failed call's.
void forget_failure_reason();

// The call: the reason into the program's buffer, its bytes; 0 when there is none,
// TooLarge (nothing written) when it does not fit.
int64_t failure_reason(GuestMemory& memory, uint64_t buffer, uint64_t capacity);

// Whether a line about a reason names the reason just set (it goes unsaid if the program
// fetches that reason) or stands alone.
enum class LineAbout : uint8_t { Alone, Reason };

// One line of the host kernel for the user (given without its line end) on stderr: at
// once, or held while the program's screen is up.
void say_to_user(std::string_view line, LineAbout about = LineAbout::Alone);

// Writes the lines held back onto stderr. The console calls it once the screen is left;
// async-signal-safe, and doing it twice is harmless.
void say_held_lines();

} // namespace host
