// Console: output to standard output, input from standard input, termios raw mode, the
// terminal modes the program switched, and the signals: faults end the program with the
// terminal put back; SIGINT, SIGTERM and SIGHUP reach it through its input. Everything a
// signal handler touches is async-signal-safe: write, tcsetattr, raise, alarm, and flags.
#include "platform/host/console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/host/calls.h"
#include "platform/host/errors.h"
#include "platform/host/failure_reason.h"
#include "platform/host/guest_copy.h"
#include "runtime/count_of.h"
#include "runtime/kernel.h"

namespace host {

namespace {

constexpr int input_fd = 0;
constexpr int output_fd = 1;
constexpr size_t input_buffer_bytes = 256;
constexpr uint8_t resize_byte = 0x90;
constexpr uint8_t interrupt_byte = 3; // Ctrl-C, as raw mode delivers the key itself
constexpr uint64_t default_rows = 24;
constexpr uint64_t default_columns = 80;
// Signals of a fault: the console is put back and the signal ends the program at once.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT, SIGPIPE};
// Signals that ask the program to end: they reach it through the console (SIGINT as a
// Ctrl-C byte, SIGTERM and SIGHUP as the end of its input), so that it can finish in order.
// A program that does not look within the grace time, or a second such signal, ends it.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr unsigned grace_seconds = 5;
constexpr size_t signal_stack_bytes = 65536;

termios saved_settings;
volatile sig_atomic_t raw_mode = 0;
bool output_is_terminal = false;
int wake_pipe[2] = {-1, -1}; // a signal handler's byte wakes a console wait
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t interrupt_waiting = 0; // a SIGINT not yet delivered as Ctrl-C
volatile sig_atomic_t ending_signal = 0;     // the SIGTERM or SIGHUP that ended the input
bool input_at_end = false;                   // end of file or a read error
uint8_t input_buffer[input_buffer_bytes];
size_t input_start = 0, input_end = 0;
alignas(16) char signal_stack[signal_stack_bytes];

// ---- What the program changed on the terminal ---------------------------------------------

// The private modes a program may switch (ECMA-48 "CSI ? n h" and "CSI ? n l"), in the
// order they are put back: reports and paste first, then the screen, the cursor last.
struct TerminalMode {
    int number;
    bool on_by_default;
};
constexpr int alternate_screen_mode = 1049;
constexpr TerminalMode tracked_modes[] = {
    {2004, false},                  // bracketed paste
    {2048, false},                  // in-band resize reports
    {alternate_screen_mode, false}, // alternate screen
    {25, true},                     // cursor shown
};
constexpr size_t tracked_mode_count = count_of(tracked_modes);
volatile sig_atomic_t mode_changed[tracked_mode_count];
volatile sig_atomic_t last_byte_was_line_end = 1;

// A small parser of the output stream, carried across writes since a sequence may be cut.
enum class Scan : uint8_t { Text, Escape, Bracket, Private };
Scan scan = Scan::Text;
int scan_number = 0;

void set_mode(int number, bool on) {
    for (size_t i = 0; i < tracked_mode_count; i++) {
        if (tracked_modes[i].number == number)
            mode_changed[i] = on != tracked_modes[i].on_by_default;
    }
}

void scan_output_byte(uint8_t byte) {
    switch (scan) {
    case Scan::Text:
        if (byte == 0x1b) scan = Scan::Escape;
        break;
    case Scan::Escape:
        scan = byte == '[' ? Scan::Bracket : Scan::Text;
        break;
    case Scan::Bracket:
        scan = byte == '?' ? Scan::Private : Scan::Text;
        scan_number = 0;
        break;
    case Scan::Private:
        if (byte >= '0' && byte <= '9') {
            if (scan_number < 100000) scan_number = scan_number * 10 + (byte - '0');
        } else if (byte == ';' || byte == 'h' || byte == 'l') {
            if (byte != ';') set_mode(scan_number, byte == 'h');
            scan_number = 0;
            if (byte != ';') scan = Scan::Text;
        } else {
            scan = byte == 0x1b ? Scan::Escape : Scan::Text;
        }
        break;
    }
}

void note_output(const std::string& bytes) {
    for (const char c : bytes) scan_output_byte(static_cast<uint8_t>(c));
    if (!bytes.empty()) last_byte_was_line_end = bytes.back() == '\n';
}

void write_all(const char* bytes, size_t length) {
    // On the way out there is nothing left to do about a failed write.
    (void)::write(output_fd, bytes, length);
}

// Puts back each mode the program left changed; async-signal-safe.
void restore_modes() {
    for (size_t i = 0; i < tracked_mode_count; i++) {
        if (!mode_changed[i]) continue;
        char sequence[16] = "\x1b[?";
        size_t length = 3;
        const int number = tracked_modes[i].number;
        char digits[8];
        size_t count = 0;
        for (int n = number; n > 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
        while (count > 0) sequence[length++] = digits[--count];
        sequence[length++] = tracked_modes[i].on_by_default ? 'h' : 'l';
        write_all(sequence, length);
        mode_changed[i] = 0;
        if (number == alternate_screen_mode)
            last_byte_was_line_end = 1; // back where the shell left its cursor
    }
}

// ---- Raw mode and signals -------------------------------------------------------------------

void take_raw_mode() {
    if (!isatty(input_fd) || tcgetattr(input_fd, &saved_settings) != 0) return;
    termios raw = saved_settings;
    // No echo, no line editing, keys are bytes (Ctrl+C, Ctrl+Z, Ctrl+S, Ctrl+V included).
    // Kept: ICRNL, so Enter arrives as 10, and OPOST/ONLCR, so "\n" starts a new line.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | INPCK | ISTRIP);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW: keys typed before the program was ready are kept, not flushed.
    if (tcsetattr(input_fd, TCSANOW, &raw) == 0) raw_mode = 1;
}

void wake() {
    const uint8_t byte = 1;
    (void)::write(wake_pipe[1], &byte, 1); // a full pipe already holds a wake-up
}

[[noreturn]] void end_by_signal(int number) {
    console_restore(Ending::Abnormal);
    // The default action, and the signal unblocked, so that it ends the process with its
    // own status.
    (void)signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    (void)sigprocmask(SIG_UNBLOCK, &set, nullptr);
    (void)raise(number);
    _exit(128 + number);
}

void on_fault_signal(int number) {
    const int saved_errno = errno;
    console_restore(Ending::Abnormal);
    // SA_RESETHAND made the action the default again; the signal is blocked until this
    // handler returns, and then ends the process with its own status (a fault that
    // raised it would also happen again on return).
    (void)raise(number);
    errno = saved_errno;
}

void on_ending_signal(int number) {
    const int saved_errno = errno;
    if (number == SIGINT) {
        if (interrupt_waiting || ending_signal != 0) end_by_signal(number);
        interrupt_waiting = 1;
    } else {
        if (ending_signal != 0) end_by_signal(number);
        ending_signal = number;
    }
    (void)alarm(grace_seconds);
    wake();
    errno = saved_errno;
}

// The grace time is over and the program never looked at its console.
void on_grace_over(int) {
    end_by_signal(ending_signal != 0 ? ending_signal : SIGINT);
}

void on_resize(int) {
    const int saved_errno = errno;
    resized = 1;
    wake();
    errno = saved_errno;
}

void handle(int number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_ONSTACK | flags;
    sigemptyset(&action.sa_mask);
    for (int blocked : fault_signals) sigaddset(&action.sa_mask, blocked);
    for (int blocked : ending_signals) sigaddset(&action.sa_mask, blocked);
    sigaddset(&action.sa_mask, SIGALRM);
    (void)sigaction(number, &action, nullptr);
}

void install_handlers() {
    stack_t stack{};
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof signal_stack;
    (void)sigaltstack(&stack, nullptr); // without it only a stack overflow loses its clean-up
    for (int number : fault_signals) handle(number, on_fault_signal, SA_RESETHAND);
    for (int number : ending_signals) handle(number, on_ending_signal, SA_RESTART);
    handle(SIGALRM, on_grace_over, 0);
    // A file grown past its limit is an EFBIG error of the write (TooLarge), not a kill.
    (void)signal(SIGXFSZ, SIG_IGN);
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    handle(SIGWINCH, on_resize, SA_RESTART);
}

void drain_wake_pipe() {
    uint8_t bytes[64];
    while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

int poll_input(int timeout_ms, pollfd (&fds)[2]) {
    fds[0] = {input_fd, POLLIN, 0};
    fds[1] = {wake_pipe[0], POLLIN, 0};
    const nfds_t count = input_at_end ? 0 : 1;
    return poll(input_at_end ? fds + 1 : fds, wake_pipe[0] >= 0 ? count + 1 : count, timeout_ms);
}

// An event the signal handlers left, as the console delivers it once the bytes read are
// used up: the end of the input first, then Ctrl-C, then a resize (all resizes so far
// count as one).
enum class Event : uint8_t { None, Byte, Ended };
Event take_event(uint8_t& byte) {
    if (ending_signal != 0 || (input_at_end && input_start == input_end)) return Event::Ended;
    if (interrupt_waiting) {
        interrupt_waiting = 0;
        (void)alarm(0); // delivered: what Ctrl-C means is the program's to decide
        byte = interrupt_byte;
        return Event::Byte;
    }
    if (resized) {
        resized = 0;
        byte = resize_byte;
        return Event::Byte;
    }
    return Event::None;
}

bool event_waiting() {
    return ending_signal != 0 || interrupt_waiting || resized ||
           (input_at_end && input_start == input_end);
}

} // namespace

void console_take() {
    output_is_terminal = isatty(output_fd);
    install_handlers();
    take_raw_mode();
}

void console_restore(Ending ending) {
    if (raw_mode) (void)tcsetattr(input_fd, TCSANOW, &saved_settings);
    if (!output_is_terminal) return;
    restore_modes();
    // The shell's next line ("Segmentation fault", its prompt) starts on a line of its own.
    if (ending == Ending::Abnormal && !last_byte_was_line_end) write_all("\n", 1);
    // Said under the screen they would have been lost with it; now they stay.
    say_held_lines();
}

bool console_screen_is_up() {
    if (!output_is_terminal) return false;
    for (size_t i = 0; i < tracked_mode_count; i++) {
        if (tracked_modes[i].number == alternate_screen_mode) return mode_changed[i] != 0;
    }
    return false;
}

int64_t console_write(GuestMemory& memory, uint64_t text, uint64_t length) {
    std::string bytes;
    HOST_TRY(
        copy_text_in(memory, text, length, console_write_bytes, ErrorKind::InvalidArgument, bytes));
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(output_fd, bytes.data() + done, bytes.size() - done);
        if (written >= 0) {
            done += static_cast<size_t>(written);
        } else if (errno == EAGAIN) {
            pollfd writable{output_fd, POLLOUT, 0};
            (void)poll(&writable, 1, -1); // a non-blocking output: wait until it takes more
        } else if (errno != EINTR) {
            return errno_failure(errno);
        }
    }
    note_output(bytes);
    if (!console_screen_is_up()) say_held_lines(); // the program left its screen itself
    return static_cast<int64_t>(length);
}

// Waits for a byte of input, Ctrl-C from SIGINT or a resize (0x90); false once the input
// has ended.
bool console_read_byte(uint8_t& byte) {
    for (;;) {
        // Bytes already read come first: an event between two of them could split a
        // character or a sequence (a resize byte is also a UTF-8 continuation byte).
        if (input_start < input_end) {
            byte = input_buffer[input_start++];
            return true;
        }
        drain_wake_pipe();
        if (const Event event = take_event(byte); event != Event::None) {
            return event == Event::Byte;
        }
        pollfd fds[2];
        if (poll_input(-1, fds) < 0) {
            if (errno == EINTR) continue;
            input_at_end = true;
            continue;
        }
        if (input_at_end || fds[0].revents == 0) continue;
        const ssize_t got = ::read(input_fd, input_buffer, sizeof input_buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            input_at_end = true; // end of file, a hung-up terminal, a read error
            continue;
        }
        input_start = 0;
        input_end = static_cast<size_t>(got);
    }
}

int64_t console_pending() {
    if (input_start < input_end || event_waiting()) return 1;
    pollfd fds[2];
    if (poll_input(0, fds) <= 0) return 0;
    // A hang-up or an error counts: the read that follows reports the end.
    return (fds[0].revents != 0) || (fds[1].revents & POLLIN) ? 1 : 0;
}

int64_t console_size() {
    winsize size{};
    for (int fd : {output_fd, input_fd}) {
        if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
            return static_cast<int64_t>(size.ws_row | static_cast<uint64_t>(size.ws_col) << 32);
        }
    }
    return static_cast<int64_t>(default_rows | default_columns << 32);
}

} // namespace host
