// Console: output to standard output, input from standard input, termios raw mode, and the
// signals that must not leave a terminal raw. Everything a signal handler touches is
// async-signal-safe: write, tcsetattr, raise, and flags set before the handlers exist.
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
#include "platform/host/guest_copy.h"
#include "runtime/kernel.h"

namespace host {

namespace {

constexpr int input_fd = 0;
constexpr int output_fd = 1;
constexpr size_t input_buffer_bytes = 256;
constexpr uint8_t resize_byte = 0x90;
constexpr uint64_t default_rows = 24;
constexpr uint64_t default_columns = 80;
constexpr char leave_screen[] = "\x1b[?1049l\x1b[?25h";
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE,  SIGABRT,
                                 SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE};
constexpr size_t signal_stack_bytes = 65536;

termios saved_settings;
volatile sig_atomic_t raw_mode = 0;
bool output_is_terminal = false;
int resize_pipe[2] = {-1, -1};
uint8_t input_buffer[input_buffer_bytes];
size_t input_start = 0, input_end = 0;
alignas(16) char signal_stack[signal_stack_bytes];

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

void on_fatal_signal(int number) {
    const int saved_errno = errno;
    console_restore(Ending::Abnormal);
    // SA_RESETHAND made the action the default again; the signal is blocked until this
    // handler returns, and then ends the process with its own status (a fault that
    // raised it would also happen again on return).
    (void)raise(number);
    errno = saved_errno;
}

void on_resize(int) {
    const int saved_errno = errno;
    const uint8_t byte = 1;
    (void)::write(resize_pipe[1], &byte, 1); // a full pipe already holds a resize
    errno = saved_errno;
}

void install_handlers() {
    stack_t stack{};
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof signal_stack;
    (void)sigaltstack(&stack, nullptr); // without it only a stack overflow loses its clean-up
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int number : fatal_signals) sigaddset(&action.sa_mask, number);
    for (int number : fatal_signals) (void)sigaction(number, &action, nullptr);
    // A file grown past its limit is an EFBIG error of the write (TooLarge), not a kill.
    (void)signal(SIGXFSZ, SIG_IGN);
    if (pipe2(resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction resize {};
    resize.sa_handler = on_resize;
    resize.sa_flags = SA_RESTART;
    sigemptyset(&resize.sa_mask);
    (void)sigaction(SIGWINCH, &resize, nullptr);
}

// All resizes that happened so far count as one.
void drain_resize_pipe() {
    uint8_t bytes[64];
    while (::read(resize_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

int poll_input(int timeout_ms, pollfd (&fds)[2]) {
    fds[0] = {input_fd, POLLIN, 0};
    fds[1] = {resize_pipe[0], POLLIN, 0};
    return poll(fds, resize_pipe[0] >= 0 ? 2 : 1, timeout_ms);
}

} // namespace

void console_take() {
    output_is_terminal = isatty(output_fd);
    install_handlers();
    take_raw_mode();
}

void console_restore(Ending ending) {
    if (raw_mode) (void)tcsetattr(input_fd, TCSANOW, &saved_settings);
    if (ending == Ending::Abnormal && output_is_terminal) {
        // On the way out there is nothing left to do about a failed write.
        (void)::write(output_fd, leave_screen, sizeof leave_screen - 1);
    }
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
    return static_cast<int64_t>(length);
}

// Waits for a byte of input or a resize (0x90).
bool console_read_byte(uint8_t& byte) {
    if (input_start < input_end) {
        byte = input_buffer[input_start++];
        return true;
    }
    for (;;) {
        pollfd fds[2];
        if (poll_input(-1, fds) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents & POLLIN) {
            drain_resize_pipe();
            byte = resize_byte;
            return true;
        }
        if (fds[0].revents == 0) continue;
        const ssize_t got = ::read(input_fd, input_buffer, sizeof input_buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false; // end of file, a hung-up terminal, a read error
        input_start = 1;
        input_end = static_cast<size_t>(got);
        byte = input_buffer[0];
        return true;
    }
}

int64_t console_pending() {
    if (input_start < input_end) return 1;
    pollfd fds[2];
    if (poll_input(0, fds) <= 0) return 0;
    return (fds[0].revents & POLLIN) || (fds[1].revents & POLLIN) ? 1 : 0;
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
