// errno to ErrorKind, and kinds to kernel results.
#include <errno.h>

#include "platform/host/errors.h"
#include "tests/unit/host/host_fixture.h"

namespace {

// Checks both steps an error takes on its way to a program: an errno is mapped to an ErrorKind,
// and a kind to a negative kernel result. The first test walks a table of expected pairs, the
// second sweeps a range of errno values, and the third pins some numbers and then round-trips the
// kinds through kind_of, the fixture's reading of a result.
struct ErrnoCase {
    int error;
    ErrorKind kind;
};

// Several errnos may share a kind, such as ENOSPC and EDQUOT, so the mapping cannot be reversed.
// EDOM and 0 stand for values without a kind of their own and must land on UnknownError.
constexpr ErrnoCase errno_cases[] = {
    {ENOENT, ErrorKind::NotFound},
    {ENOTDIR, ErrorKind::NotADirectory},
    {EISDIR, ErrorKind::IsADirectory},
    {EFBIG, ErrorKind::TooLarge},
    {ENAMETOOLONG, ErrorKind::InvalidName},
    {EXDEV, ErrorKind::InvalidPath},
    {ELOOP, ErrorKind::InvalidPath},
    {EIO, ErrorKind::IoError},
    {EUCLEAN, ErrorKind::FileSystemCorrupt},
    {EOPNOTSUPP, ErrorKind::NotSupported},
    {EROFS, ErrorKind::ReadOnlyFileSystem},
    {EEXIST, ErrorKind::AlreadyExists},
    {ENOSPC, ErrorKind::NoSpaceLeft},
    {EDQUOT, ErrorKind::NoSpaceLeft},
    {ENOTEMPTY, ErrorKind::DirectoryNotEmpty},
    {EBUSY, ErrorKind::DiskInUse},
    {ECONNREFUSED, ErrorKind::ConnectionRefused},
    {ECONNRESET, ErrorKind::ConnectionReset},
    {EPIPE, ErrorKind::ConnectionReset},
    {ETIMEDOUT, ErrorKind::TimedOut},
    {ENETUNREACH, ErrorKind::NoNetwork},
    {EHOSTUNREACH, ErrorKind::NoNetwork},
    {ENOEXEC, ErrorKind::NotAProgram},
    {ENOMEM, ErrorKind::OutOfMemory},
    {EACCES, ErrorKind::NotPermitted},
    {EPERM, ErrorKind::NotPermitted},
    {EINVAL, ErrorKind::InvalidArgument},
    {EBADF, ErrorKind::InvalidArgument},
    {EDOM, ErrorKind::UnknownError},
    {0, ErrorKind::UnknownError},
};

TEST(ErrorsTest, EachErrnoBecomesItsKind) {
    for (const ErrnoCase& c : errno_cases) {
        EXPECT_EQ(host::kind_from_errno(c.error), c.kind) << c.error;
    }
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
