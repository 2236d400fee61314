// The calls on paths, on real files below a temporary root: formats, sizes and the error
// kinds the programs rely on.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/unit/host/host_fixture.h"

namespace {

using FilesTest = HostKernelTest;

// Drives the path-based kernel calls on a real temporary directory and compares their answers with
// what the host itself reports. Tests prepare files with put and make_dir, go through answer or
// call_path, then check with get, host_names or the system's stat. This helper builds the line
// that list_dir should give for one entry from the host's own stat, so sizes and times need no
// fixed values. Later tests swap in memory that refuses copies, a wrapping address range and
// unknown call numbers.
std::string line_of(char kind, const struct stat& st, const std::string& name) {
    return std::string(1, kind) + " " + std::to_string(st.st_size) + " " +
           std::to_string(st.st_mtim.tv_sec) + " " + name + "\n";
}

TEST_F(FilesTest, ReadFileGivesTheBytesAndTheirCount) {
    put("f", "hello");
    int64_t result;
    EXPECT_EQ(answer(KernelCall::read_file, "/f", 16, &result), "hello");
    EXPECT_EQ(result, 5);
}

TEST_F(FilesTest, ReadFileFitsExactlyButOneByteLongerIsTooLarge) {
    put("f", "hello");
    int64_t result;
    // Five bytes fill a buffer of five with no room needed for a terminator. With a capacity of
    // four the call fails instead of giving a shortened text.
    EXPECT_EQ(answer(KernelCall::read_file, "/f", 5, &result), "hello");
    (void)answer(KernelCall::read_file, "/f", 4, &result);
    EXPECT_EQ(kind_of(result), ErrorKind::TooLarge);
}

TEST_F(FilesTest, ReadFileOfAFileLargerThanOneChunkIsWhole) {
    const std::string big(200000, 'x');
    put("big", big);
    EXPECT_EQ(answer(KernelCall::read_file, "/big", 200000), big);
}

TEST_F(FilesTest, ReadFileOfAMissingFileOrADirectoryFails) {
    make_dir("d");
    int64_t result;
    (void)answer(KernelCall::read_file, "/missing", 16, &result);
    EXPECT_EQ(kind_of(result), ErrorKind::NotFound);
    (void)answer(KernelCall::read_file, "/d", 16, &result);
    EXPECT_EQ(kind_of(result), ErrorKind::IsADirectory);
    // A plain file in the middle of a path gives NotADirectory and not NotFound, so a program can
    // tell the two apart.
    put("plain", "x");
    (void)answer(KernelCall::read_file, "/plain/below", 16, &result);
    EXPECT_EQ(kind_of(result), ErrorKind::NotADirectory);
}

TEST_F(FilesTest, WriteFileCreatesAMissingFileAndReplacesAWholeOne) {
    EXPECT_EQ(write_file("/f", "first version"), 13);
    EXPECT_EQ(get("f"), "first version");
    // The second text is shorter than the first, so bytes left over from the old file would show
    // up in the comparison.
    EXPECT_EQ(write_file("/f", "2nd"), 3);
    EXPECT_EQ(get("f"), "2nd");
    EXPECT_EQ(host_names(""), "f\n"); // no temporary file left beside it
}

TEST_F(FilesTest, WriteFileKeepsTheModeOfTheFileItReplaces) {
    put("f", "old");
    // 0600 differs from the usual mode of a new file, so the check below fails if the replacement
    // simply gets default permissions.
    chmod(host_path("f").c_str(), 0600);
    ASSERT_EQ(write_file("/f", "new"), 3);
    struct stat st;
    ASSERT_EQ(::stat(host_path("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(FilesTest, WriteFileOntoADirectoryIsADirectory) {
    make_dir("d");
    EXPECT_EQ(kind_of(write_file("/d", "x")), ErrorKind::IsADirectory);
}

TEST_F(FilesTest, ListDirGivesSortedLinesOfKindSizeMtimeAndName) {
    put("b.txt", "12345");
    make_dir("a dir");
    put("c", "");
    // The expected sizes and times are taken after the last change in the root; adding an entry to
    // a directory changes that directory's own time and possibly its size.
    struct stat b, a, c;
    ASSERT_EQ(::stat(host_path("b.txt").c_str(), &b), 0);
    ASSERT_EQ(::stat(host_path("a dir").c_str(), &a), 0);
    ASSERT_EQ(::stat(host_path("c").c_str(), &c), 0);
    // The order is by name and not by kind or creation: "a dir" comes before "b.txt" and "c",
    // though b.txt was made first. A name may hold spaces, which is why it stands last on its
    // line.
    EXPECT_EQ(answer(KernelCall::list_dir, "/", list_dir_bytes),
              line_of('d', a, "a dir") + line_of('f', b, "b.txt") + line_of('f', c, "c"));
}

TEST_F(FilesTest, ListDirLeavesOutTemporaryFilesAndNamesHalvexCannotHave) {
    // A name of this form marks a write in progress. It must stay hidden from programs even when a
    // killed process has left it behind.
    put(".halvex-write-1-1", "half written");
    put("a:b", "");
    put("ok", "");
    const std::string listing = answer(KernelCall::list_dir, "/", list_dir_bytes);
    // The valid entry must still be listed, so an entry that is left out does not end the listing
    // or make it fail.
    EXPECT_NE(listing.find(" ok\n"), std::string::npos);
    EXPECT_EQ(listing.find("halvex-write"), std::string::npos);
    EXPECT_EQ(listing.find("a:b"), std::string::npos);
}

TEST_F(FilesTest, ListDirLongerThanTheBufferIsTooLargeWithTheWholeLinesThatFit) {
    // A line such as "f 0 <ten digits> file-number-1000" takes 32 bytes with its newline, so 300
    // files need about 9600 bytes. The test depends on that being more than list_dir_bytes.
    for (int i = 0; i < 300; i++) put("file-number-" + std::to_string(1000 + i), "");
    std::string buffer(list_dir_bytes, '\0');
    const int64_t result =
        call_path(KernelCall::list_dir, "/", address_of(buffer.data()), buffer.size());
    EXPECT_EQ(kind_of(result), ErrorKind::TooLarge);
    // The result is an error and carries no length, so the end of the text is found by the first
    // zero byte. If the buffer is full, find gives npos and min brings it back to the size.
    const size_t end = std::min(buffer.find('\0'), buffer.size());
    // A line is about 32 bytes, so a gap of 64 or more would mean that a line which still fitted
    // was left out.
    EXPECT_GT(end, buffer.size() - 64); // all the lines that fit are there
    // Ending on a newline shows that the last line was not cut in the middle.
    EXPECT_EQ(buffer[end - 1], '\n');
}

TEST_F(FilesTest, ListDirOfAFileIsNotADirectory) {
    put("f", "");
    int64_t result;
    (void)answer(KernelCall::list_dir, "/f", list_dir_bytes, &result);
    EXPECT_EQ(kind_of(result), ErrorKind::NotADirectory);
}

TEST_F(FilesTest, StatGivesKindSizeMtimeOctalModeUidAndGid) {
    put("f", "12345");
    // Modes are set explicitly so that the umask of whoever runs the tests does not change the
    // expected text.
    chmod(host_path("f").c_str(), 0640);
    make_dir("d");
    chmod(host_path("d").c_str(), 0755);
    struct stat f, d;
    ASSERT_EQ(::stat(host_path("f").c_str(), &f), 0);
    ASSERT_EQ(::stat(host_path("d").c_str(), &d), 0);
    const std::string owner = " " + std::to_string(getuid()) + " " + std::to_string(getgid());
    // The fields are kind, size, mtime, mode, uid and gid, parted by single spaces and without a
    // newline at the end. The mode is printed in octal with no leading zero, so 0640 reads as 640.
    EXPECT_EQ(answer(KernelCall::stat, "/f", stat_bytes),
              "f 5 " + std::to_string(f.st_mtim.tv_sec) + " 640" + owner);
    EXPECT_EQ(answer(KernelCall::stat, "/d", stat_bytes), "d " + std::to_string(d.st_size) + " " +
                                                              std::to_string(d.st_mtim.tv_sec) +
                                                              " 755" + owner);
    int64_t result;
    (void)answer(KernelCall::stat, "/f", 4, &result);
    // Four bytes cannot hold the line; the call reports that instead of answering with a part that
    // could be misread.
    EXPECT_EQ(kind_of(result), ErrorKind::TooLarge);
}

TEST_F(FilesTest, CreateMakesFilesAndDirectoriesAndRefusesWhatExists) {
    EXPECT_EQ(create("/f", CreateKind::File), 0);
    EXPECT_EQ(create("/d", CreateKind::Directory), 0);
    EXPECT_EQ(create("/d/inner", CreateKind::File), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(host_path("f")));
    EXPECT_TRUE(std::filesystem::is_directory(host_path("d")));
    EXPECT_EQ(kind_of(create("/f", CreateKind::File)), ErrorKind::AlreadyExists);
    // An existing name is refused whichever kind is asked for, even when the entry has the other
    // kind.
    EXPECT_EQ(kind_of(create("/f", CreateKind::Directory)), ErrorKind::AlreadyExists);
    EXPECT_EQ(kind_of(create("/d", CreateKind::File)), ErrorKind::AlreadyExists);
    EXPECT_EQ(kind_of(create("/missing/f", CreateKind::File)), ErrorKind::NotFound);
    // The raw value 2 is neither of the two kinds used above and must be refused, not treated as
    // one of them.
    EXPECT_EQ(kind_of(call_path(KernelCall::create, "/g", 2)), ErrorKind::InvalidArgument);
}

TEST_F(FilesTest, CreateKeepsTheContentOfAnExistingFile) {
    put("f", "content");
    EXPECT_EQ(kind_of(create("/f", CreateKind::File)), ErrorKind::AlreadyExists);
    EXPECT_EQ(get("f"), "content");
}

TEST_F(FilesTest, RemoveTakesFilesAndEmptyDirectoriesOnly) {
    put("f", "x");
    make_dir("empty");
    make_dir("full");
    put("full/x", "");
    EXPECT_EQ(call_path(KernelCall::remove, "/f"), 0);
    EXPECT_EQ(call_path(KernelCall::remove, "/empty"), 0);
    EXPECT_EQ(kind_of(call_path(KernelCall::remove, "/full")), ErrorKind::DirectoryNotEmpty);
    EXPECT_EQ(kind_of(call_path(KernelCall::remove, "/f")), ErrorKind::NotFound);
    EXPECT_EQ(host_names(""), "full\n");
}

TEST_F(FilesTest, RenameGivesANewNameInTheSameDirectory) {
    make_dir("system");
    put("system/kernel.bin", "k");
    // The second argument is a bare name and not a path; the entry stays in the directory of the
    // first argument.
    EXPECT_EQ(rename("/system/kernel.bin", "kernel.bin.old"), 0);
    EXPECT_EQ(host_names("system"), "kernel.bin.old\n");
    EXPECT_EQ(get("system/kernel.bin.old"), "k");
}

TEST_F(FilesTest, RenameNeverReplacesAnExistingEntry) {
    put("a", "a");
    put("a.old", "previous");
    // A plain POSIX rename would silently replace the target. Here the call must refuse and leave
    // both files as they were.
    EXPECT_EQ(kind_of(rename("/a", "a.old")), ErrorKind::AlreadyExists);
    EXPECT_EQ(get("a.old"), "previous");
    EXPECT_EQ(get("a"), "a");
}

TEST_F(FilesTest, RenameOfAMissingEntryIsNotFound) {
    EXPECT_EQ(kind_of(rename("/missing", "other")), ErrorKind::NotFound);
}

TEST_F(FilesTest, SetOwnerModeChangesModeAndOwner) {
    make_dir("home");
    // The owner travels in one argument: uid in the low 32 bits, gid in the high 32. The process's
    // own ids are used because an ordinary user may not give files to others.
    const uint64_t owner = getuid() | static_cast<uint64_t>(getgid()) << 32;
    EXPECT_EQ(call_path(KernelCall::set_owner_mode, "/home", owner, 0700), 0);
    struct stat st;
    ASSERT_EQ(::stat(host_path("home").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // 010000 is the first value above 07777, so it has a bit outside the permission and special
    // bits and must be refused.
    EXPECT_EQ(kind_of(call_path(KernelCall::set_owner_mode, "/home", owner, 010000)),
              ErrorKind::InvalidArgument);
    EXPECT_EQ(kind_of(call_path(KernelCall::set_owner_mode, "/missing", owner, 0700)),
              ErrorKind::NotFound);
}

// Memory the program cannot give or take.
struct UnreachableMemory final : GuestMemory {
    // The methods fail for any address and length, which forces the host onto its error path
    // without needing an address that is really unmapped.
    bool read(uint64_t, void*, size_t) override { return false; }
    bool write(uint64_t, const void*, size_t) override { return false; }
};

TEST_F(FilesTest, AFailedCopyFromOrToTheProgramIsInvalidArgument) {
    UnreachableMemory memory;
    put("f", "x");
    const std::string_view path = "/f";
    // Passes the path as the usual address and length but with this memory in place of
    // direct_memory, which is why the fixture's call_path cannot be used.
    const auto call_unreachable = [&](KernelCall number, uint64_t c = 0, uint64_t d = 0) {
        return kind_of(host_kernel_call(memory, static_cast<uint64_t>(number),
                                        address_of(path.data()), path.size(), c, d));
    };
    EXPECT_EQ(call_unreachable(KernelCall::read_file, 0x1000, 16), ErrorKind::InvalidArgument);
    EXPECT_EQ(call_unreachable(KernelCall::stat, 0x1000, 256), ErrorKind::InvalidArgument);
    EXPECT_EQ(call_unreachable(KernelCall::write_file, 0x1000, 1), ErrorKind::InvalidArgument);
    EXPECT_EQ(call_unreachable(KernelCall::console_write), ErrorKind::InvalidArgument);
    EXPECT_EQ(get("f"), "x");
}

TEST_F(FilesTest, ARangeThatWrapsAroundTheAddressSpaceIsInvalidArgument) {
    // The path is said to start at UINT64_MAX - 1 and be 4 bytes long, so its end wraps to 2. A
    // check that merely compares the end with a limit would let it pass.
    EXPECT_EQ(kind_of(call(KernelCall::read_file, UINT64_MAX - 1, 4, 0, 0)),
              ErrorKind::InvalidArgument);
}

TEST_F(FilesTest, CallsNotServedYetAndUnknownNumbersAreNotSupported) {
    // The disk calls are served by disks.cpp and bios_boot.cpp (disks_test.cpp,
    // bios_boot_test.cpp), mount by mounts.cpp (mounts_test.cpp), the network calls by
    // network.cpp (network_test.cpp).
    for (uint64_t number : {uint64_t{2}, uint64_t{6}, uint64_t{58}, uint64_t{1000}, UINT64_MAX}) {
        // Goes straight to host_kernel_call with the raw number, up to UINT64_MAX, so a table
        // lookup without a bounds check would show here.
        EXPECT_EQ(kind_of(host_kernel_call(direct_memory(), number, 0, 0, 0, 0)),
                  ErrorKind::NotSupported);
    }
}

TEST_F(FilesTest, ClocksGiveTimesThatAreNotErrors) {
    const int64_t ticks = call(KernelCall::clock_ticks);
    EXPECT_GE(ticks, 0);
    // Two calls in a row must differ, so the tick clock has to be finer than the time one call
    // takes.
    EXPECT_NE(ticks, call(KernelCall::clock_ticks));
    // The high floor rules out a clock that counts seconds from the start of the machine or
    // process.
    EXPECT_GT(call(KernelCall::clock_seconds), 1700000000);
}

} // namespace
