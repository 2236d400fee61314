// The latest failed call's reason and the host's lines held back while the program's screen
// is up. The held lines live in a fixed buffer, so that a fatal signal's handler can still
// write them (console.cpp) after it has put the screen back.
#include "platform/host/failure_reason.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/host/console.h"
#include "platform/host/guest_copy.h"

namespace host {

namespace {

constexpr int error_fd = 2;
constexpr size_t held_bytes = 16384;
constexpr sig_atomic_t no_line = -1;

std::string reason;

// The bytes [0, held_length) are the lines held; a handler reads them while the program
// is stopped, so the bytes are in place before the length counts them.
char held[held_bytes];
volatile sig_atomic_t held_length = 0;
// Where the line about the current reason starts among them, or no_line.
volatile sig_atomic_t reason_line_start = no_line;

void write_to_user(const char* bytes, size_t length) {
    // The user's terminal or log: there is nothing left to do about a failed write.
    (void)::write(error_fd, bytes, length);
}

} // namespace

void set_failure_reason(std::string_view text) {
    reason = text;
}

void forget_failure_reason() {
    reason.clear();
    reason_line_start = no_line; // a line held already is said once the screen is left
}

int64_t failure_reason(GuestMemory& memory, uint64_t buffer, uint64_t capacity) {
    const int64_t copied = copy_answer_out(memory, buffer, capacity, reason);
    if (copied > 0 && reason_line_start != no_line) {
        held_length = reason_line_start; // the program shows the reason itself
        reason_line_start = no_line;
    }
    return copied;
}

void say_to_user(std::string_view line, LineAbout about) {
    const size_t length = static_cast<size_t>(held_length);
    if (!console_screen_is_up() || line.size() + 1 > held_bytes - length) {
        std::string whole(line);
        whole += '\n';
        return write_to_user(whole.data(), whole.size());
    }
    memcpy(held + length, line.data(), line.size());
    held[length + line.size()] = '\n';
    if (about == LineAbout::Reason) reason_line_start = static_cast<sig_atomic_t>(length);
    held_length = static_cast<sig_atomic_t>(length + line.size() + 1);
}

void say_held_lines() {
    const sig_atomic_t length = held_length;
    if (length == 0) return;
    held_length = 0;
    reason_line_start = no_line;
    write_to_user(held, static_cast<size_t>(length));
}

} // namespace host
