// File handles: an uncommitted write never replaces anything, a committed one does.
#include <signal.h>
#include <sys/resource.h>

#include "tests/unit/host/host_fixture.h"

namespace {

// Tests the life of a file handle: open, a run of reads or writes, then a close that either
// commits or abandons. The helpers wrap the raw calls so that each test reads as such a sequence.
// Written data stays apart from the visible file until a close with Commit::Keep, so tests look at
// the host directory before and after that close. Handles are a limited resource of the host
// kernel, and applying new settings abandons those still open.
struct HandlesTest : HostKernelTest {
    int64_t open(std::string_view path, OpenMode mode) {
        return call_path(KernelCall::open, path, static_cast<uint64_t>(mode));
    }
    int64_t write(int64_t handle, std::string_view data) {
        return call(KernelCall::write, handle, address_of(data.data()), data.size());
    }
    int64_t close(int64_t handle, Commit commit) {
        return call(KernelCall::close, handle, static_cast<uint64_t>(commit));
    }
    std::string read(int64_t handle, size_t capacity, int64_t* result = nullptr) {
        std::string buffer(capacity, '\0');
        const int64_t r = call(KernelCall::read, handle, address_of(buffer.data()), capacity);
        if (result) *result = r;
        return r < 0 ? "" : buffer.substr(0, static_cast<size_t>(r));
    }
};

TEST_F(HandlesTest, ACommittedWriteReplacesTheOldFile) {
    put("f", "old content");
    const int64_t handle = open("/f", OpenMode::Write);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(write(handle, "new "), 4);
    EXPECT_EQ(write(handle, "content"), 7);
    EXPECT_EQ(get("f"), "old content"); // nothing visible before the commit
    EXPECT_EQ(close(handle, Commit::Keep), 0);
    EXPECT_EQ(get("f"), "new content");
    EXPECT_EQ(host_names(""), "f\n");
}

// Large files start their write-back in windows while they are written; what the commit
// puts in place is still every byte, in order, whatever the pieces were.
TEST_F(HandlesTest, AWriteOfManyPiecesAcrossMegabytesCommitsEveryByte) {
    std::string content;
    // Runs have uneven lengths and changing letters: 1 byte of 'a', then 7920 of 'b', and so on to
    // just over 9 MiB. A lost or swapped piece therefore changes the content.
    for (size_t i = 0; content.size() < (9 << 20) + 123; i++) {
        content += std::string(1 + (i * 7919) % 70000, static_cast<char>('a' + i % 26));
    }
    const int64_t handle = open("/big", OpenMode::Write);
    ASSERT_GT(handle, 0);
    for (size_t at = 0, i = 0; at < content.size(); i++) {
        // The write sizes follow another pattern than the runs, 1, then 104730, then 209459 bytes,
        // so they fall on no regular boundary. The min cuts the last piece to what is left.
        const size_t piece = std::min(content.size() - at, 1 + (i * 104729) % 300000);
        ASSERT_EQ(write(handle, std::string_view(content).substr(at, piece)),
                  static_cast<int64_t>(piece));
        at += piece;
    }
    // The size is right before the close, so a program can ask for it while it is still writing.
    EXPECT_EQ(call(KernelCall::file_size, handle), static_cast<int64_t>(content.size()));
    EXPECT_EQ(close(handle, Commit::Keep), 0);
    EXPECT_EQ(get("big"), content);
}

// The bytes of a write reach the file after the call has answered, but its size moves
// at once: a write past the host's file-size limit still fails itself, as TooLarge.
TEST_F(HandlesTest, AWritePastTheHostsFileSizeLimitIsTooLargeAtThatCall) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1 << 20;
    // Going past the limit raises SIGXFSZ, whose default action ends the process. Ignored, it lets
    // the write fail with EFBIG instead, which maps to TooLarge.
    const sighandler_t kept = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Results are collected here and checked after the limit is restored: a failing ASSERT in
    // between would leave the small limit in force for later tests.
    const int64_t handle = open("/f", OpenMode::Write);
    const int64_t first = write(handle, std::string(1 << 19, 'a'));
    // The limit is 1048576 bytes. The first write brings the file to 524288, and this one would
    // take it to 1572864.
    const int64_t second = write(handle, std::string(1 << 20, 'b'));
    const int64_t size = call(KernelCall::file_size, handle);
    const int64_t abandoned = close(handle, Commit::Abandon);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    (void)signal(SIGXFSZ, kept);
    EXPECT_EQ(first, 1 << 19);
    EXPECT_EQ(kind_of(second), ErrorKind::TooLarge);
    // The refused write adds nothing to the size; the handle still stands at the end of the first
    // write.
    EXPECT_EQ(size, 1 << 19);
    EXPECT_EQ(abandoned, 0);
    EXPECT_EQ(host_names(""), "");
}

TEST_F(HandlesTest, AnAbandonedWriteLeavesTheOldFileWhole) {
    put("f", "old content");
    const int64_t handle = open("/f", OpenMode::Write);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(write(handle, "half"), 4);
    EXPECT_EQ(close(handle, Commit::Abandon), 0);
    EXPECT_EQ(get("f"), "old content");
    EXPECT_EQ(host_names(""), "f\n");
}

TEST_F(HandlesTest, AnAbandonedWriteOfANewFileCreatesNothing) {
    const int64_t handle = open("/new", OpenMode::Write);
    ASSERT_GT(handle, 0);
    // The program must not see the unfinished file in a listing, in addition to it being gone
    // after the abandon.
    EXPECT_EQ(answer(KernelCall::list_dir, "/", list_dir_bytes), "");
    EXPECT_EQ(close(handle, Commit::Abandon), 0);
    EXPECT_EQ(host_names(""), "");
}

TEST_F(HandlesTest, OpeningForWritingTruncates) {
    put("f", "old content");
    const int64_t handle = open("/f", OpenMode::Write);
    EXPECT_EQ(call(KernelCall::file_size, handle), 0);
    EXPECT_EQ(close(handle, Commit::Keep), 0);
    // Opening and committing without a single write is enough to empty the file. A caller that
    // changes its mind has to close with Abandon.
    EXPECT_EQ(get("f"), "");
}

TEST_F(HandlesTest, AReadHandleGivesTheSizeAndTheBytesThenZeroAtTheEnd) {
    put("f", "0123456789");
    const int64_t handle = open("/f", OpenMode::Read);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(call(KernelCall::file_size, handle), 10);
    EXPECT_EQ(read(handle, 4), "0123");
    // Asks for 100 bytes when six are left: a short count near the end is not an error, and the
    // next read then gives zero.
    EXPECT_EQ(read(handle, 100), "456789");
    int64_t result;
    EXPECT_EQ(read(handle, 100, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(close(handle, Commit::Abandon), 0);
}

TEST_F(HandlesTest, AReadFillsTheWholeBufferWhileTheFileLasts) {
    const std::string big(65536 * 2 + 7, 'z');
    put("f", big);
    const int64_t handle = open("/f", OpenMode::Read);
    // Asks for 131072 bytes of a file of 131079. The full amount must come in one call, so a
    // program may take a short read as the end of the file.
    EXPECT_EQ(read(handle, 65536 * 2), big.substr(0, 65536 * 2));
    EXPECT_EQ(read(handle, 65536), "zzzzzzz");
    EXPECT_EQ(close(handle, Commit::Abandon), 0);
}

TEST_F(HandlesTest, OpeningAMissingFileOrADirectoryForReadingFails) {
    make_dir("d");
    EXPECT_EQ(kind_of(open("/missing", OpenMode::Read)), ErrorKind::NotFound);
    EXPECT_EQ(kind_of(open("/d", OpenMode::Read)), ErrorKind::IsADirectory);
    // A directory is refused at the open and not at the commit, so a program learns of it before
    // it has written anything.
    EXPECT_EQ(kind_of(open("/d", OpenMode::Write)), ErrorKind::IsADirectory);
    EXPECT_EQ(kind_of(open("/missing/f", OpenMode::Write)), ErrorKind::NotFound);
    EXPECT_EQ(kind_of(call_path(KernelCall::open, "/f", 2)), ErrorKind::InvalidArgument);
}

TEST_F(HandlesTest, AHandleUsedTheWrongWayOrUnknownIsInvalidArgument) {
    put("f", "x");
    const int64_t reading = open("/f", OpenMode::Read);
    const int64_t writing = open("/g", OpenMode::Write);
    EXPECT_EQ(kind_of(write(reading, "x")), ErrorKind::InvalidArgument);
    // Even a read of zero bytes is refused, so the direction of the handle is checked whatever the
    // length is.
    EXPECT_EQ(kind_of(call(KernelCall::read, writing, 0, 0)), ErrorKind::InvalidArgument);
    // An invalid commit value must leave the handle open: the proper close of the same handle two
    // lines on still succeeds.
    EXPECT_EQ(kind_of(close(writing, static_cast<Commit>(2))), ErrorKind::InvalidArgument);
    EXPECT_EQ(close(reading, Commit::Keep), 0); // commit means nothing to a read handle
    EXPECT_EQ(close(writing, Commit::Abandon), 0);
    // The values of reading and writing were valid a moment ago. Once closed they must be refused
    // like numbers that were not handed out, including 0 and negative ones.
    for (int64_t unknown : {int64_t{0}, reading, writing, int64_t{65}, int64_t{-1}}) {
        EXPECT_EQ(kind_of(call(KernelCall::file_size, unknown)), ErrorKind::InvalidArgument);
        EXPECT_EQ(kind_of(close(unknown, Commit::Abandon)), ErrorKind::InvalidArgument);
    }
}

TEST_F(HandlesTest, NewSettingsAbandonTheHandlesStillOpen) {
    put("f", "old");
    const int64_t handle = open("/f", OpenMode::Write);
    EXPECT_EQ(write(handle, "new"), 3);
    // Applies settings while a write is open. The handle is dropped as if abandoned, so neither
    // the new data nor a temporary file remains.
    configure();
    EXPECT_EQ(get("f"), "old");
    EXPECT_EQ(host_names(""), "f\n");
}

TEST_F(HandlesTest, RunningOutOfHandlesIsReportedAndTheyComeBack) {
    put("f", "x");
    std::vector<int64_t> handles;
    int64_t handle;
    while ((handle = open("/f", OpenMode::Read)) > 0) handles.push_back(handle);
    // The limit is found by opening until it fails, so the test does not depend on its value. The
    // failure must be this kind and not some errno from the host.
    EXPECT_EQ(kind_of(handle), ErrorKind::OutOfMemory);
    EXPECT_EQ(close(handles.back(), Commit::Abandon), 0);
    // The closed slot is usable again. This handle is left open, so the table is full once more
    // for the write below.
    EXPECT_GT(open("/f", OpenMode::Read), 0);
    // A write refused for want of a handle leaves no temporary file behind.
    EXPECT_EQ(kind_of(open("/g", OpenMode::Write)), ErrorKind::OutOfMemory);
    EXPECT_EQ(host_names(""), "f\n");
}

} // namespace
