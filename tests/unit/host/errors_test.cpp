// errno to ErrorKind, shown on failures Linux really gives, and kinds to kernel results.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/host/errors.h"
#include "tests/unit/host/host_fixture.h"

namespace {

// Failures Linux really gives, made on the spot, and the kind a program must see for each:
// what the errno table means, not how its rows are written.
struct LinuxFailure {
    const char* what;
    int (*provoke)(const std::string& dir); // the errno of the failed call
    ErrorKind kind;
};

int errno_of(int result) {
    return result < 0 ? errno : 0;
}

int open_errno(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    return errno_of(fd);
}

int refused_connect_errno() {
    // A port that was just free on the loopback: nothing listens there.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    (void)bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    (void)getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int error = errno_of(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(fd);
    return error;
}

int closed_peer_send_errno() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    ::close(pair[1]);
    const int error = errno_of(static_cast<int>(send(pair[0], "x", 1, MSG_NOSIGNAL)));
    ::close(pair[0]);
    return error;
}

const LinuxFailure linux_failures[] = {
    {"opening a missing file",
     [](const std::string& d) { return open_errno(d + "/missing", O_RDONLY); },
     ErrorKind::NotFound},
    {"opening below a file",
     [](const std::string& d) { return open_errno(d + "/file/x", O_RDONLY); },
     ErrorKind::NotADirectory},
    {"opening a directory for writing",
     [](const std::string& d) { return open_errno(d + "/dir", O_WRONLY); },
     ErrorKind::IsADirectory},
    {"making a directory that exists",
     [](const std::string& d) { return errno_of(mkdir((d + "/dir").c_str(), 0755)); },
     ErrorKind::AlreadyExists},
    {"removing a directory that holds a file",
     [](const std::string& d) { return errno_of(rmdir((d + "/full").c_str())); },
     ErrorKind::DirectoryNotEmpty},
    {"a name longer than Linux holds",
     [](const std::string& d) { return open_errno(d + "/" + std::string(300, 'n'), O_RDONLY); },
     ErrorKind::InvalidName},
    {"a loop of symbolic links",
     [](const std::string& d) { return open_errno(d + "/loop", O_RDONLY); },
     ErrorKind::InvalidPath},
    {"a lookup that would leave the root",
     [](const std::string& d) {
         const int dir = open(d.c_str(), O_PATH | O_CLOEXEC);
         open_how how{};
         how.flags = O_RDONLY | O_CLOEXEC;
         how.resolve = RESOLVE_BENEATH;
         const int fd = static_cast<int>(syscall(SYS_openat2, dir, "../..", &how, sizeof how));
         const int error = errno_of(fd);
         if (fd >= 0) ::close(fd);
         ::close(dir);
         return error;
     },
     ErrorKind::InvalidPath},
    {"reading a descriptor that is not open",
     [](const std::string&) {
         char byte;
         return errno_of(static_cast<int>(read(-1, &byte, 1)));
     },
     ErrorKind::InvalidArgument},
    {"connecting where nothing listens", [](const std::string&) { return refused_connect_errno(); },
     ErrorKind::ConnectionRefused},
    {"sending to a peer that has gone", [](const std::string&) { return closed_peer_send_errno(); },
     ErrorKind::ConnectionReset},
};

TEST_F(HostKernelTest, EachRealLinuxFailureBecomesTheKindAProgramExpects) {
    make_dir("dir");
    make_dir("full");
    put("full/a", "x");
    put("file", "x");
    ASSERT_EQ(symlink("loop", host_path("loop").c_str()), 0);
    for (const LinuxFailure& failure : linux_failures) {
        const int error = failure.provoke(root);
        ASSERT_NE(error, 0) << failure.what << ": the call did not fail";
        EXPECT_EQ(host::kind_from_errno(error), failure.kind)
            << failure.what << ": errno " << error;
    }
}

// An errno the table does not know is still a failure, never a value or a kind of some
// other meaning.
TEST(ErrorsTest, AnErrnoOfNoKnownMeaningIsAnUnknownError) {
    EXPECT_EQ(host::kind_from_errno(EDOM), ErrorKind::UnknownError);
    EXPECT_EQ(host::kind_from_errno(0), ErrorKind::UnknownError);
}

TEST(ErrorsTest, EveryErrnoGivesAFailure) {
    // Starts at 0 on purpose: a failure reported while errno is 0 must still give a negative
    // result, or the caller would take it for success.
    for (int error = 0; error < 200; error++) {
        EXPECT_LT(host::errno_failure(error), 0) << error;
        EXPECT_NE(kind_of(host::errno_failure(error)), no_error) << error;
    }
}

TEST(ErrorsTest, KindsBecomeTheKernelNumbersOfTheTable) {
    EXPECT_EQ(host::failure(ErrorKind::InvalidArgument), -1);
    EXPECT_EQ(host::failure(ErrorKind::NotFound), -2);
    EXPECT_EQ(host::failure(ErrorKind::InvalidPath), -6);
    EXPECT_EQ(host::failure(ErrorKind::NotSupported), -9);
    EXPECT_EQ(host::failure(ErrorKind::InvalidName), -12);
    EXPECT_EQ(host::failure(ErrorKind::NotPermitted), -23);
    EXPECT_EQ(host::failure(ErrorKind::UnknownError), -24);
    for (uint8_t kind = 0; kind < error_kind_count; kind++) {
        // BadHttpAnswer is the one kind that does not survive the round trip: it comes back as
        // UnknownError. A new kind is covered as soon as error_kind_count grows.
        const ErrorKind expected = kind == static_cast<uint8_t>(ErrorKind::BadHttpAnswer)
                                       ? ErrorKind::UnknownError
                                       : static_cast<ErrorKind>(kind);
        EXPECT_EQ(kind_of(host::failure(static_cast<ErrorKind>(kind))), expected);
    }
}

} // namespace
