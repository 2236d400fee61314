// The console off a terminal: each case runs in a child process whose standard input and
// output are pipes or /dev/null, and reports through its exit status.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/unit/host/host_fixture.h"

namespace {

// Makes kernel calls on this process's own memory, mostly inside EXPECT_EXIT children, so
// replacing descriptors 0 and 1 or ending the program leaves the test runner untouched. A child
// redirects its descriptors first, then starts the host where input is read, and exits with 0 for
// success, 1 for a wrong answer or 3 when the pipe could not be set up.
int64_t call(KernelCall number, uint64_t a = 0, uint64_t b = 0) {
    return host_kernel_call(direct_memory(), static_cast<uint64_t>(number), a, b, 0, 0);
}

void input_from(const char* bytes, size_t length) {
    int fds[2];
    // The few bytes fit in the pipe's buffer, so this write finishes although nobody reads yet.
    // Closing the write end afterwards lets the reader meet the end of input behind them.
    if (pipe(fds) != 0 || write(fds[1], bytes, length) != static_cast<ssize_t>(length)) exit(3);
    close(fds[1]);
    dup2(fds[0], 0);
}

void null_console() {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
}

TEST(ConsoleTest, SizeOffATerminalIs24RowsBy80Columns) {
    EXPECT_EXIT(
        {
            null_console();
            exit(call(KernelCall::console_size) == (24 | 80ll << 32) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleTest, BytesArriveInOrderAndPendingTellsWhetherOneWaits) {
    EXPECT_EXIT(
        {
            input_from("a\x1b[", 3);
            host_kernel_start();
            const bool ok = call(KernelCall::console_read_byte) == 'a' &&
                            call(KernelCall::console_pending) == 1 &&
                            call(KernelCall::console_read_byte) == 0x1b &&
                            call(KernelCall::console_read_byte) == '[';
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The program decides how it ends: every read after the end fails, none of them waits.
TEST(ConsoleTest, EveryReadAfterTheEndOfInputFailsAndPendingSaysSo) {
    EXPECT_EXIT(
        {
            input_from("x", 1);
            host_kernel_start();
            const bool ok = call(KernelCall::console_read_byte) == 'x' &&
                            kind_of(call(KernelCall::console_read_byte)) == ErrorKind::IoError &&
                            call(KernelCall::console_pending) == 1 &&
                            kind_of(call(KernelCall::console_read_byte)) == ErrorKind::IoError;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleTest, PendingIsZeroWhenNothingWaits) {
    EXPECT_EXIT(
        {
            int fds[2];
            if (pipe(fds) != 0) exit(3);
            dup2(fds[0], 0);
            host_kernel_start();
            exit(call(KernelCall::console_pending) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleTest, WriteTakesAtMost4096BytesAndWritesThemAll) {
    EXPECT_EXIT(
        {
            int fds[2];
            if (pipe(fds) != 0) exit(3);
            dup2(fds[1], 1);
            const std::string text(4096, 'w');
            const std::string longer(4097, 'w');
            const bool ok =
                call(KernelCall::console_write, address_of(text.data()), text.size()) == 4096 &&
                kind_of(call(KernelCall::console_write, address_of(longer.data()),
                             longer.size())) == ErrorKind::InvalidArgument;
            std::string got(8192, '\0');
            close(1);
            close(fds[1]);
            const ssize_t n = read(fds[0], got.data(), got.size());
            exit(ok && n == 4096 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleTest, ExitEndsWithTheLowEightBitsOfTheStatus) {
    EXPECT_EXIT(host_kernel_exit(7), ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(host_kernel_exit(-1), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(host_kernel_exit(256 + 3), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(call(KernelCall::exit, 101), ::testing::ExitedWithCode(101), "");
}

} // namespace
