// copy_file: committed only when complete, abandoned on every failure.
#include "runtime/copy.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/support/fake_kernel.h"

namespace {

TEST(CopyFile, CopiesAndCommits) {
    // The sizes surround the 65536-byte read: nothing, one byte, one short of a full read, exactly
    // one, and 200000, which is three full reads and 3392 bytes.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{200000}}) {
        fake_kernel_reset();
        std::string content(size, '\0');
        // i * 7 alone repeats every 256 bytes, which would make all 64 KiB blocks equal. The i /
        // 251 term shifts the pattern from block to block, so a repeated or swapped block shows
        // up.
        for (size_t i = 0; i < size; i++) content[i] = static_cast<char>(i * 7 + i / 251);
        fake_kernel().files["/a"] = content;
        fake_kernel().files["/b"] = "old";
        EXPECT_EQ(copy_file("/a", "/b"), no_error);
        EXPECT_EQ(fake_kernel().files["/b"], content) << size;
        EXPECT_TRUE(fake_kernel().handles.empty());
        // Whole 64 KiB reads, then the read that returns 0.
        EXPECT_EQ(fake_calls(KernelCall::read),
                  static_cast<int>(size / 65536 + (size % 65536 ? 1 : 0) + 1));
    }
}

// The source is opened before the destination. The single open proves that the destination was not
// even tried, so its old content cannot be lost.
TEST(CopyFile, AMissingSourceTouchesNothing) {
    fake_kernel_reset();
    fake_kernel().files["/b"] = "old";
    EXPECT_EQ(copy_file("/missing", "/b"), ErrorKind::NotFound);
    EXPECT_EQ(fake_kernel().files["/b"], "old");
    EXPECT_EQ(fake_calls(KernelCall::open), 1);
}

TEST(CopyFile, EveryFailureAbandonsTheDestination) {
    // nth counts calls of that kind within one copy. Open 2 is the destination, and the 100000
    // bytes take two reads with data and two writes, so the second of each fails with 65536 bytes
    // already written.
    const struct {
        KernelCall call;
        int nth;
        ErrorKind kind;
    } cases[] = {
        {KernelCall::open, 2, ErrorKind::ReadOnlyFileSystem},
        {KernelCall::read, 1, ErrorKind::IoError},
        {KernelCall::read, 2, ErrorKind::IoError},
        {KernelCall::write, 1, ErrorKind::NoSpaceLeft},
        {KernelCall::write, 2, ErrorKind::NoSpaceLeft},
        {KernelCall::close, 1, ErrorKind::NoSpaceLeft}, // the commit itself
    };
    for (const auto& c : cases) {
        fake_kernel_reset();
        fake_kernel().files["/a"] = std::string(100000, 'n');
        fake_kernel().files["/b"] = "old";
        fake_fail(c.call, c.nth, c.kind);
        EXPECT_EQ(copy_file("/a", "/b"), c.kind);
        // The old content survives even a failure after the first block or in the commit: new
        // bytes replace the file only when the destination's close succeeds.
        EXPECT_EQ(fake_kernel().files["/b"], "old");
        EXPECT_TRUE(fake_kernel().handles.empty()) << "a handle was left open";
    }
}

// Both closes end the call list, so nothing is read or written after the commit. That the
// destination's close is the first of the two shows in the failure table, where failing close 1
// leaves the old file in place.
TEST(CopyFile, ClosesTheSourceLast) {
    fake_kernel_reset();
    fake_kernel().files["/a"] = "x";
    ASSERT_EQ(copy_file("/a", "/b"), no_error);
    const auto& calls = fake_kernel().calls;
    // Stops the test here on a short list, since size() - 2 would wrap around and index far
    // outside it.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 1], KernelCall::close);
    EXPECT_EQ(calls[calls.size() - 2], KernelCall::close);
    EXPECT_TRUE(fake_kernel().handles.empty());
}

} // namespace
