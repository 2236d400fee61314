// Mounting GPT partitions of an image: ext3 through libext2fs and FAT32 through mtools, each
// file call below a mount point acting on that file system, commit semantics kept, and the
// file systems left clean for e2fsck and fsck.fat once the program's mounts end.
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>

#include "platform/host/lifecycle.h"
#include "tests/unit/host/host_fixture.h"

namespace {

// Builds a disk image with a partition table and two real file systems, mounts partitions through
// the kernel call, and runs file calls below the mount points. Tests that hold for both file
// systems are written once and run per partition, while the rest cover what is special to ext3,
// FAT32, nested mounts, refusals and boot code. The usual path is to mount, change files, end the
// mounts so that everything reaches the image, and then inspect the image with outside tools.
// Those tools must be installed, since SetUp itself formats the partitions.
constexpr uint64_t mib = 1 << 20;
constexpr uint64_t fat_first_sector = 2048;
// 72 MiB are 147456 sectors of 512 bytes.
constexpr uint64_t fat_sectors = 72 * mib / 512;
// The partitions lie back to back, so changing one size moves the ones after it: ext3 starts at
// sector 149504 and the blank partition at 182272.
constexpr uint64_t ext_first_sector = fat_first_sector + fat_sectors;
constexpr uint64_t ext_sectors = 16 * mib / 512;
constexpr uint64_t blank_first_sector = ext_first_sector + ext_sectors;
constexpr uint64_t blank_sectors = 2048;
// Leaves 64 sectors after the last partition. That makes 184384 sectors, or 94404608 bytes, in a
// file that is mostly holes.
constexpr uint64_t image_bytes = (blank_first_sector + blank_sectors + 64) * 512;

// Stores the lowest byte first, as GPT fields require. For instance 2048, which is 0x800, in 8
// bytes becomes 00 08 and six zero bytes. The string must already reach to offset + width, as it
// is not grown.
void store_le(std::string& bytes, size_t offset, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; i++) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// Gives the exit code of the command, or -1 if it did not exit normally, for example when a signal
// ended it. The output is thrown away, so a test sees just the number.
int shell(const std::string& command) {
    const int status = system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Appends by count and not as C text, so zero bytes in a file that a tool prints are kept. The
// exit status is dropped; callers judge by the text alone.
std::string shell_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    char chunk[4096];
    while (size_t got = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, got);
    pclose(pipe);
    return out;
}

struct MountsTest : HostKernelTest {
    std::string image;

    // A GPT of only the fields the mount reads (the header's entry array, count and entry
    // size; each entry's type and range), partition 1 FAT32, 2 ext3, 3 unformatted.
    void SetUp() override {
        // Must come first: host_path needs the temporary root that the base class creates.
        HostKernelTest::SetUp();
        // The image lies inside the root, so the base TearDown removes it together with everything
        // else.
        image = host_path("disk.img");
        // 34 sectors hold the boot sector, the header in sector 1, and 128 entries of 128 bytes,
        // which fill the 32 sectors from 2 to 33.
        std::string table(34 * 512, '\0');
        std::memcpy(&table[512], "EFI PART", 8);
        // Offset 72 of the header tells where the entry array starts. Sector 2 is byte 1024, the
        // base used for the entries below; the two must agree.
        store_le(table, 512 + 72, 2, 8);
        store_le(table, 512 + 80, 128, 4);
        store_le(table, 512 + 84, 128, 4);
        const uint64_t ranges[3][2] = {{fat_first_sector, fat_sectors},
                                       {ext_first_sector, ext_sectors},
                                       {blank_first_sector, blank_sectors}};
        for (size_t i = 0; i < 3; i++) {
            const size_t entry = 1024 + i * 128;
            table[entry] = 1; // any type but the unused one
            store_le(table, entry + 32, ranges[i][0], 8);
            // The last sector is inclusive, hence the minus one: the FAT partition covers 2048 to
            // 149503.
            store_le(table, entry + 40, ranges[i][0] + ranges[i][1] - 1, 8);
        }
        // The temporary stream closes at the end of this statement, so the table is on disk before
        // truncate extends the file with zeros. Creating the file again afterwards would wipe the
        // file systems.
        std::ofstream(image, std::ios::binary) << table;
        ASSERT_EQ(truncate(image.c_str(), image_bytes), 0);
        // The offset is given in sectors but the size in blocks of 1 KiB, so 147456 sectors become
        // 73728.
        ASSERT_EQ(shell("mkfs.fat -F 32 --offset=" + std::to_string(fat_first_sector) + " " +
                        image + " " + std::to_string(fat_sectors / 2)),
                  0);
        // Here the offset is in bytes, 76546048, and the size in blocks of 4096 bytes: 32768
        // sectors make 4096 blocks. Without the explicit size the file system could run on into
        // the blank partition.
        ASSERT_EQ(
            shell("mkfs.ext3 -F -q -b 4096 -E offset=" + std::to_string(ext_first_sector * 512) +
                  " " + image + " " + std::to_string(ext_sectors / 8)),
            0);
        // Comes last, so the kernel gets to know an image that is complete and formatted.
        configure_disk();
    }

    void configure_disk(const char* faults = nullptr) {
        // Kept in a named string because the settings hold a bare pointer, which must stay valid
        // during the configure call.
        const std::string disks = "disk0=" + image;
        HostSettings settings;
        settings.root = root.c_str();
        settings.faults = faults;
        settings.disks = disks.c_str();
        ASSERT_EQ(host_kernel_configure(settings), "");
    }

    // The path goes in the third and fourth arguments, after disk and partition, so call_path does
    // not fit. The disk comes last here because nearly all tests use disk 0.
    int64_t mount(uint64_t partition, std::string_view path, uint64_t disk = 0) {
        return call(KernelCall::mount, disk, partition, address_of(path.data()), path.size());
    }

    // Ends the mounts as the program's end does: everything flushed.
    void end_mounts() { ASSERT_EQ(host_kernel_configure({}), ""); }

    // Holds up to 1 MiB; a larger file gives an error, so tests with bigger files read through a
    // handle and their own buffer.
    std::string read(std::string_view path, int64_t* result = nullptr) {
        return answer(KernelCall::read_file, path, 1 << 20, result);
    }

    int64_t open(std::string_view path, OpenMode mode) {
        return call_path(KernelCall::open, path, static_cast<uint64_t>(mode));
    }
    int64_t write(int64_t handle, std::string_view data) {
        return call(KernelCall::write, static_cast<uint64_t>(handle), address_of(data.data()),
                    data.size());
    }
    int64_t close(int64_t handle, Commit commit) {
        return call(KernelCall::close, static_cast<uint64_t>(handle),
                    static_cast<uint64_t>(commit));
    }

    // The form with ?offset= is how the ext tools address a file system inside an image, in bytes.
    // The question mark is special to the shell, so callers put the name in quotes.
    std::string ext_image() const {
        return image + "?offset=" + std::to_string(ext_first_sector * 512);
    }
    // In mtools, @@ followed by a byte offset selects the partition: 2048 * 512 gives 1048576.
    std::string fat_image() const { return image + "@@" + std::to_string(fat_first_sector * 512); }

    // The checker's verdict, with what it said when it found something.
    int e2fsck() const {
        // The f flag forces a full check even if the file system is marked clean, and n keeps the
        // checker from repairing what it should report.
        const std::string command = "e2fsck -fn '" + ext_image() + "'";
        const int status = shell(command);
        if (status != 0) ADD_FAILURE() << shell_output(command + " 2>&1");
        return status;
    }
    int fsck_fat() {
        // fsck.fat has no offset: check a copy of the partition.
        const std::string part = host_path("fat.part");
        // Copies exactly the partition's sectors. The mounts must have ended before this, or the
        // copy may lack changes that are still held back.
        EXPECT_EQ(shell("dd if=" + image + " of=" + part + " bs=512 skip=" +
                        std::to_string(fat_first_sector) + " count=" + std::to_string(fat_sectors)),
                  0);
        return shell("fsck.fat -n " + part);
    }
};

// The partitions under test: each is mounted at /t, and every call goes through it.
struct Kind {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // Counted from 1, in the order of the entries that SetUp writes to the table.
    uint64_t partition;
};
constexpr Kind kinds[] = {{"ext3", 2}, {"fat32", 1}};

// Combines the disk fixture with a parameter, so each TEST_P below runs once per Kind with a
// freshly formatted image.
struct EachFileSystem : MountsTest, ::testing::WithParamInterface<Kind> {};

TEST_P(EachFileSystem, WritesReadsListsAndStatsThroughTheMount) {
    ASSERT_EQ(mount(GetParam().partition, "/t"), 0);
    ASSERT_EQ(create("/t/dir", CreateKind::Directory), 0);
    EXPECT_EQ(kind_of(create("/t/dir", CreateKind::Directory)), ErrorKind::AlreadyExists);
    EXPECT_EQ(kind_of(create("/t/none/x", CreateKind::File)), ErrorKind::NotFound);
    std::string big(200000, '\0');
    // i * 7 alone would repeat every 256 bytes. Adding i / 300 shifts the pattern as it goes on,
    // so a block read from the wrong place is likely to differ.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7 + i / 300);
    ASSERT_EQ(write_file("/t/dir/big.bin", big), static_cast<int64_t>(big.size()));
    ASSERT_EQ(write_file("/t/dir/a b.txt", "hello"), 5);
    ASSERT_EQ(create("/t/dir/empty", CreateKind::File), 0);
    EXPECT_EQ(read("/t/dir/big.bin"), big);
    // The dots are resolved within the mounted path and do not lead out to the host's directories.
    EXPECT_EQ(read("/t/./dir/../dir/a b.txt"), "hello");
    int64_t result = 0;
    (void)answer(KernelCall::read_file, "/t/dir/big.bin", 1000, &result);
    EXPECT_EQ(kind_of(result), ErrorKind::TooLarge);
    const std::string listing = answer(KernelCall::list_dir, "/t/dir", 4096);
    // Times are left open in the pattern, but the order and sizes are fixed. Names sort as "a
    // b.txt", "big.bin", "empty", in the same format as for host directories.
    const std::regex lines("f 5 [0-9]+ a b\\.txt\nf 200000 [0-9]+ big\\.bin\nf 0 [0-9]+ empty\n");
    EXPECT_TRUE(std::regex_match(listing, lines)) << listing;
    // New directories must show 755 and new files 644 on both file systems, although FAT has no
    // place to store such modes.
    EXPECT_TRUE(std::regex_match(answer(KernelCall::stat, "/t/dir", 256),
                                 std::regex("d [0-9]+ [0-9]+ 755 [0-9]+ [0-9]+")));
    EXPECT_TRUE(std::regex_match(answer(KernelCall::stat, "/t/dir/a b.txt", 256),
                                 std::regex("f 5 [0-9]+ 644 [0-9]+ [0-9]+")));
    EXPECT_TRUE(std::regex_match(answer(KernelCall::stat, "/t", 256), std::regex("d .*")));
    (void)answer(KernelCall::stat, "/t/dir/nothing", 256, &result);
    EXPECT_EQ(kind_of(result), ErrorKind::NotFound);
    EXPECT_FALSE(exists("t")); // nothing of it on the host side
}

TEST_P(EachFileSystem, OnlyACommittedCloseReplacesAFile) {
    ASSERT_EQ(mount(GetParam().partition, "/t"), 0);
    ASSERT_EQ(write_file("/t/f", "old"), 3);
    const int64_t abandoned = open("/t/f", OpenMode::Write);
    ASSERT_GT(abandoned, 0);
    EXPECT_EQ(write(abandoned, "never"), 5);
    EXPECT_EQ(close(abandoned, Commit::Abandon), 0);
    EXPECT_EQ(read("/t/f"), "old");
    // Left open on purpose while other handles work on the same mount. It must neither disturb
    // them nor appear in the listing below.
    const int64_t left_open = open("/t/g", OpenMode::Write);
    ASSERT_GT(left_open, 0);
    EXPECT_EQ(write(left_open, "lost"), 4);
    const int64_t kept = open("/t/f", OpenMode::Write);
    EXPECT_EQ(write(kept, "new content"), 11);
    EXPECT_EQ(close(kept, Commit::Keep), 0);
    EXPECT_EQ(read("/t/f"), "new content");
    const int64_t reading = open("/t/f", OpenMode::Read);
    std::string buffer(64, '\0');
    EXPECT_EQ(call(KernelCall::read, static_cast<uint64_t>(reading), address_of(buffer.data()), 64),
              11);
    EXPECT_EQ(close(reading, Commit::Abandon), 0);
    EXPECT_EQ(answer(KernelCall::list_dir, "/t", 4096).find(" g\n"), std::string::npos);
    end_mounts(); // the handle still open on /t/g is abandoned
    configure_disk();
    // Mounting afresh means that what is read now comes from the image, not from anything the
    // first mount kept in memory.
    ASSERT_EQ(mount(GetParam().partition, "/t"), 0);
    EXPECT_EQ(read("/t/f"), "new content");
    int64_t result = 0;
    (void)read("/t/g", &result);
    EXPECT_EQ(kind_of(result), ErrorKind::NotFound);
}

TEST_P(EachFileSystem, RenamesAndRemovesWithTheHostsRules) {
    ASSERT_EQ(mount(GetParam().partition, "/t"), 0);
    ASSERT_EQ(create("/t/d", CreateKind::Directory), 0);
    ASSERT_EQ(write_file("/t/d/a", "A"), 1);
    ASSERT_EQ(write_file("/t/d/b", "B"), 1);
    // Same rule as on host files: the existing b is not replaced. Its removal further down also
    // shows that it is still there.
    EXPECT_EQ(kind_of(rename("/t/d/a", "b")), ErrorKind::AlreadyExists);
    EXPECT_EQ(rename("/t/d/a", "a.old"), 0);
    EXPECT_EQ(read("/t/d/a.old"), "A");
    // At this point the directory still holds a.old and b; it can go only after both are removed.
    EXPECT_EQ(kind_of(call_path(KernelCall::remove, "/t/d")), ErrorKind::DirectoryNotEmpty);
    EXPECT_EQ(call_path(KernelCall::remove, "/t/d/a.old"), 0);
    EXPECT_EQ(call_path(KernelCall::remove, "/t/d/b"), 0);
    EXPECT_EQ(call_path(KernelCall::remove, "/t/d"), 0);
    EXPECT_EQ(answer(KernelCall::list_dir, "/t", 4096).find(" d\n"), std::string::npos);
}

TEST_P(EachFileSystem, LeavesAFileSystemTheCheckerFindsClean) {
    ASSERT_EQ(mount(GetParam().partition, "/t"), 0);
    // Forty files go to four directories, with sizes rising from 0 to 195000 bytes, about 3.9 MB
    // in all, which fits the 16 MiB partition. The long names need more than a short FAT name
    // entry.
    for (int i = 0; i < 40; i++) {
        const std::string dir = "/t/d" + std::to_string(i % 4);
        (void)create(dir, CreateKind::Directory); // made by the first of the four
        ASSERT_EQ(write_file(dir + "/a fairly long file name number " + std::to_string(i),
                             std::string(static_cast<size_t>(i) * 5000, 'x')),
                  i * 5000);
    }
    // File 0 was written empty, so this replacement has to allocate space for a file that had
    // none.
    ASSERT_EQ(write_file("/t/d0/a fairly long file name number 0", "replaced"), 8);
    // File 1 went to d1, as 1 % 4 is 1. Removing it frees 5000 bytes that the checker must find
    // properly released.
    ASSERT_EQ(call_path(KernelCall::remove, "/t/d1/a fairly long file name number 1"), 0);
    // The checker reads the image directly, so everything has to be flushed first.
    end_mounts();
    EXPECT_EQ(GetParam().partition == 2 ? e2fsck() : fsck_fat(), 0);
}

// Names the instances after the kind, so a failure shows ext3 or fat32 instead of an index.
INSTANTIATE_TEST_SUITE_P(Mounts, EachFileSystem, ::testing::ValuesIn(kinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MountsTest, Ext3KeepsOwnersAndModesAsDebugfsSeesThem) {
    ASSERT_EQ(mount(2, "/t"), 0);
    ASSERT_EQ(create("/t/home", CreateKind::Directory), 0);
    ASSERT_EQ(write_file("/t/users", "secret"), 6);
    ASSERT_EQ(call_path(KernelCall::set_owner_mode, "/t/home", 1000 | (1000ULL << 32), 0700), 0);
    // 70000 does not fit in 16 bits, and an ext3 inode keeps the upper half of a uid in a separate
    // field. With that half lost, the uid would read as 4464.
    ASSERT_EQ(call_path(KernelCall::set_owner_mode, "/t/users", 70000 | (5ULL << 32), 0600), 0);
    EXPECT_TRUE(std::regex_match(answer(KernelCall::stat, "/t/home", 256),
                                 std::regex("d [0-9]+ [0-9]+ 700 1000 1000")));
    EXPECT_TRUE(std::regex_match(answer(KernelCall::stat, "/t/users", 256),
                                 std::regex("f 6 [0-9]+ 600 70000 5")));
    // A replaced file keeps its owner and mode.
    ASSERT_EQ(write_file("/t/users", "secret2"), 7);
    EXPECT_TRUE(std::regex_match(answer(KernelCall::stat, "/t/users", 256),
                                 std::regex("f 7 [0-9]+ 600 70000 5")));
    end_mounts();
    EXPECT_EQ(e2fsck(), 0);
    const std::string shown = shell_output("debugfs -R 'stat /users' '" + ext_image() + "'");
    // The two spaces are part of the way debugfs prints the mode, so the text must match exactly.
    EXPECT_NE(shown.find("Mode:  0600"), std::string::npos) << shown;
    EXPECT_NE(shown.find("User: 70000"), std::string::npos) << shown;
    EXPECT_EQ(shell_output("debugfs -R 'cat /users' '" + ext_image() + "'"), "secret2");
}

// ext3 blocks pass through a write cache of a few MiB: a file larger than it, written in
// pieces between small ones, reads back whole through the mount and through debugfs.
TEST_F(MountsTest, Ext3FilesLargerThanTheWriteCacheReadBackWhole) {
    ASSERT_EQ(mount(2, "/t"), 0);
    std::string big;
    // Appends decimal numbers that jump about because the product wraps at 32 bits, until there
    // are more than 6 MiB. The content thus does not repeat in step with blocks.
    for (uint32_t i = 0; big.size() < 6 * mib + 1000; i++) big += std::to_string(i * 2654435761u);
    const int64_t handle = open("/t/big", OpenMode::Write);
    ASSERT_GT(handle, 0);
    // Between pieces of 100000 bytes a small file is written and committed, so blocks of different
    // files mix in the cache while the large one is still open.
    for (size_t at = 0; at < big.size(); at += 100000) {
        const std::string_view piece = std::string_view(big).substr(at, 100000);
        ASSERT_EQ(write(handle, piece), static_cast<int64_t>(piece.size()));
        const std::string name = "/t/small" + std::to_string(at);
        // Each small file holds its own path, so data that ended up in the wrong file would be
        // noticed.
        ASSERT_EQ(write_file(name, name), static_cast<int64_t>(name.size()));
    }
    ASSERT_EQ(close(handle, Commit::Keep), 0);
    const int64_t reading = open("/t/big", OpenMode::Read);
    // One byte more than expected, so a file that has grown too long gives a larger count instead
    // of passing unseen.
    std::string back(big.size() + 1, '\0');
    EXPECT_EQ(call(KernelCall::read, reading, address_of(back.data()), back.size()),
              static_cast<int64_t>(big.size()));
    EXPECT_EQ(close(reading, Commit::Abandon), 0);
    back.resize(big.size());
    // Compared as a bool, so a failure does not print both strings of 6 MiB.
    EXPECT_TRUE(back == big);
    EXPECT_EQ(read("/t/small200000"), "/t/small200000");
    end_mounts();
    EXPECT_EQ(e2fsck(), 0);
    // Reads the file again with a tool that shares no state with the mount, which shows that the
    // blocks reached the image.
    EXPECT_TRUE(shell_output("debugfs -R 'cat /big' '" + ext_image() + "'") == big);
}

// One path grammar for the mount table and for the lookup: without a root, a ".." above
// "/" stays at "/" as Linux has it, so a path lands in the mount its steps lead to.
TEST_F(MountsTest, StepsAboveTheTopWithoutARootReachTheMountTheyLeadTo) {
    const std::string disks = "disk0=" + image;
    HostSettings settings;
    settings.disks = disks.c_str();
    ASSERT_EQ(host_kernel_configure(settings), "");
    const std::string point = root + "/t"; // a host path: there is no root
    ASSERT_EQ(mount(2, point), 0);
    ASSERT_EQ(write_file("/.." + point + "/./f", "by steps"), 8);
    EXPECT_EQ(read(point + "/f"), "by steps");
    EXPECT_EQ(read("/../.." + point + "/../t/f"), "by steps");
    EXPECT_FALSE(exists("t"));
}

// Every descriptor of the image the host holds now refuses writes, as a disk that has
// failed would: the file systems can no longer be written out.
void make_image_unwritable(const std::string& image) {
    const int read_only = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(read_only, 0);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        const int fd = std::stoi(entry.path().filename());
        if (!error && target == image && fd != read_only) ASSERT_EQ(dup2(read_only, fd), fd);
    }
    ::close(read_only);
}

// The end of a program writes its mounts out; one that cannot be written out fails the
// run with a line that names it, whatever the program thought of its own work.
TEST_F(MountsTest, AFileSystemThatCannotBeWrittenOutAtTheEndFailsTheRun) {
    const struct {
        int64_t status;
        bool writable;
        int64_t final_status;
    } cases[] = {
        {0, true, 0},
        {0, false, 1},
        {1, false, 1},
        {2, false, 2},
    };
    for (const auto& c : cases) {
        configure_disk();
        ASSERT_EQ(mount(2, "/t"), 0);
        ASSERT_EQ(write_file("/t/f", "content"), 7);
        if (!c.writable) make_image_unwritable(image);
        testing::internal::CaptureStderr();
        EXPECT_EQ(host::status_after_unmount(c.status), c.final_status) << c.status;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.empty(), c.writable) << said;
        if (!c.writable) {
            EXPECT_EQ(said.rfind("halvex host kernel: writing out the file system mounted at /t "
                                 "failed: ",
                                 0),
                      0u)
                << said;
        }
    }
}

TEST_F(MountsTest, Fat32FilesAreWhatMtoolsReads) {
    ASSERT_EQ(mount(1, "/t"), 0);
    ASSERT_EQ(create("/t/EFI", CreateKind::Directory), 0);
    ASSERT_EQ(create("/t/EFI/BOOT", CreateKind::Directory), 0);
    ASSERT_EQ(write_file("/t/EFI/BOOT/BOOTX64.EFI", "loader bytes"), 12);
    // FAT has no owner fields, so the call is refused instead of reporting a success that would
    // not last.
    EXPECT_EQ(kind_of(call_path(KernelCall::set_owner_mode, "/t/EFI", 0, 0755)),
              ErrorKind::NotSupported);
    end_mounts();
    EXPECT_EQ(
        shell_output("MTOOLS_SKIP_CHECK=1 mtype -i '" + fat_image() + "' ::/EFI/BOOT/BOOTX64.EFI"),
        "loader bytes");
}

TEST_F(MountsTest, APartitionMountsInsideAnotherMount) {
    ASSERT_EQ(mount(2, "/target"), 0);
    // The mount point needs no directory of its own in the outer file system; nothing creates boot
    // there beforehand.
    ASSERT_EQ(mount(1, "/target/boot"), 0);
    ASSERT_EQ(create("/target/system", CreateKind::Directory), 0);
    // The same name now exists in both file systems. Paths below /target/boot must go to the inner
    // mount, and other paths below /target to the outer one.
    ASSERT_EQ(create("/target/boot/system", CreateKind::Directory), 0);
    ASSERT_EQ(write_file("/target/boot/system/kernel.bin", "kernel"), 6);
    ASSERT_EQ(write_file("/target/system/version.txt", "1"), 1);
    // The listing of the outer mount does not show boot, since it is no entry of that file system.
    // lost+found comes from mkfs.ext3.
    EXPECT_TRUE(
        std::regex_match(answer(KernelCall::list_dir, "/target", 4096),
                         std::regex("d [0-9]+ [0-9]+ lost\\+found\nd [0-9]+ [0-9]+ system\n")));
    EXPECT_TRUE(std::regex_match(answer(KernelCall::list_dir, "/target/boot", 4096),
                                 std::regex("d [0-9]+ [0-9]+ system\n")));
    end_mounts();
    EXPECT_EQ(
        shell_output("MTOOLS_SKIP_CHECK=1 mtype -i '" + fat_image() + "' ::/system/kernel.bin"),
        "kernel");
    EXPECT_EQ(shell_output("debugfs -R 'cat /system/version.txt' '" + ext_image() + "'"), "1");
}

// One mount that must fail, with the kind it must fail with. The text in what is printed on a
// mismatch, as the rows share a single check.
struct Refusal {
    const char* what;
    uint64_t disk;
    uint64_t partition;
    const char* path;
    ErrorKind kind;
};

TEST_F(MountsTest, RefusesWhatCannotBeMounted) {
    put("file", "x");
    // Sets up two of the rows: /taken is in use as a mount point, and partition 2 is in use as a
    // partition. Each row uses a free value for the other part, so only one reason applies.
    ASSERT_EQ(mount(2, "/taken"), 0);
    const Refusal refusals[] = {
        {"no such disk", 7, 2, "/m", ErrorKind::NotFound},
        {"no such partition", 0, 9, "/m", ErrorKind::NotFound},
        {"partition 0", 0, 0, "/m", ErrorKind::NotFound},
        {"no file system it knows", 0, 3, "/m", ErrorKind::NotSupported},
        {"a plain file as mount point", 0, 1, "/file", ErrorKind::NotADirectory},
        {"a mount point taken", 0, 1, "/taken", ErrorKind::DiskInUse},
        {"a partition mounted already", 0, 2, "/other", ErrorKind::DiskInUse},
        {"a path above the root", 0, 1, "/../x", ErrorKind::InvalidPath},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(kind_of(mount(r.partition, r.path, r.disk)), r.kind) << r.what;
    }
}

TEST_F(MountsTest, AnImageWithoutAGptHasNoPartitions) {
    const std::string bare = host_path("bare.img");
    std::ofstream(bare, std::ios::binary).close();
    // 1 MiB of zeros: large enough for a table, but without the signature of one.
    ASSERT_EQ(truncate(bare.c_str(), 1 << 20), 0);
    const std::string disks = "disk0=" + bare;
    HostSettings settings;
    settings.root = root.c_str();
    settings.disks = disks.c_str();
    ASSERT_EQ(host_kernel_configure(settings), "");
    // A disk without a table is reported differently from a table that lacks the partition, which
    // gives NotFound.
    EXPECT_EQ(kind_of(mount(1, "/m")), ErrorKind::FileSystemCorrupt);
}

} // namespace

namespace {

TEST_F(MountsTest, BiosBootCodeForAMountedRootGoesToThatDisk) {
    std::string code(bios_boot_bytes, '\0');
    for (size_t i = 0; i < code.size(); i++) code[i] = static_cast<char>(i * 13 + 1);
    const std::string root_path = "/t";
    // Captures by reference, so the same call can be made before and after the mount. It names the
    // disk only through the path of a mounted root.
    const auto write_code = [&] {
        return call(KernelCall::bios_boot_write, address_of(root_path.data()), root_path.size(),
                    address_of(code.data()), code.size());
    };
    // /t is not a mount yet, so there is no disk to write to, and the call must say so.
    EXPECT_EQ(kind_of(write_code()), ErrorKind::NotSupported);
    ASSERT_EQ(mount(2, root_path), 0);
    EXPECT_EQ(write_code(), static_cast<int64_t>(bios_boot_bytes));
    // The image is read while the mount is still active, so the boot code must reach the file
    // without waiting for the mounts to end.
    std::ifstream in(image, std::ios::binary);
    std::string start(58 * 512, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    // The first 440 bytes of sector 0 are the code area of a boot sector; the disk signature and
    // the old partition table come after it.
    EXPECT_EQ(start.substr(0, 440), code.substr(0, 440));
    EXPECT_EQ(start.substr(512, 8), "EFI PART"); // the table is kept
    // The rest of the code lies in sectors 34 to 57, after the entry array and well before the
    // first partition at 2048. These 24 sectors hold 12288 bytes, so the comparison holds only if
    // bios_boot_bytes is 440 + 12288, or 12728.
    EXPECT_EQ(start.substr(34 * 512), code.substr(440));
}

} // namespace
