// Boot partition detection, boot file locations and the BIOS boot code refresh.
#include "updater/boot_files.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/unit/updater/update_trees.h"

namespace {

// Checks where boot files are placed and how the BIOS boot code is handed to the kernel, all on
// the fake kernel. A root that holds a directory "boot/system" gets its boot files below "boot",
// which has_boot_partition asks about and boot_location applies to a path. The later tests drive
// refresh_bios_boot_code, which reads two files from the root's "system" directory, checks their
// sizes and passes them on in one call. Its return value, console output and kernel calls are
// checked together.
class BootFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { fake_kernel_reset(); }
};

TEST_F(BootFilesTest, ABootPartitionIsADirectoryBootSystem) {
    put_dir("/with/boot/system");
    put_file("/plain/boot/system", "a file, not the partition");
    put_dir("/bare/system");
    EXPECT_TRUE(has_boot_partition("/with"));
    EXPECT_FALSE(has_boot_partition("/plain"));
    EXPECT_FALSE(has_boot_partition("/bare"));
    EXPECT_FALSE(has_boot_partition("/absent"));
}

// The whole path has to match, so "/system/kernel.bin.x" stays where it is. Letter case is ignored
// for the match but kept in the result. Without a boot directory under the prefix, even the kernel
// goes to its plain path.
TEST_F(BootFilesTest, BootFilesMoveToTheBootPartitionInAnyLetterCase) {
    put_dir("/r/boot/system");
    struct Case {
        std::string prefix, path, location;
    } cases[] = {
        {"/r", "/EFI/BOOT/BOOTX64.EFI", "/r/boot/EFI/BOOT/BOOTX64.EFI"},
        {"/r", "/efi/boot/bootx64.efi", "/r/boot/efi/boot/bootx64.efi"},
        {"/r", "/system/kernel.bin", "/r/boot/system/kernel.bin"},
        {"/r", "/SYSTEM/Kernel.BIN", "/r/boot/SYSTEM/Kernel.BIN"},
        {"/r", "/system/kernel.bin.x", "/r/system/kernel.bin.x"},
        {"/r", "/apps/tool", "/r/apps/tool"},
        {"/none", "/system/kernel.bin", "/none/system/kernel.bin"},
        {"", "/system/kernel.bin", "/system/kernel.bin"},
    };
    for (const Case& c : cases) {
        PathBuffer buffer;
        const Result<Text> location = boot_location(txt(c.prefix), txt(c.path), buffer);
        ASSERT_TRUE(location.ok()) << c.path;
        EXPECT_EQ(str(location.value), c.location) << c.prefix << c.path;
    }
}

// Placing a kernel at its plain path because the look-up failed would leave the old
// kernel booting while the update reports success.
TEST_F(BootFilesTest, AFailedLookUpIsAnErrorForPlacingButFalseForTheQuestion) {
    put_dir("/r/boot/system");
    fake_fail(KernelCall::stat, 1, ErrorKind::IoError);
    PathBuffer buffer;
    EXPECT_EQ(boot_location("/r", "/system/kernel.bin", buffer).error, ErrorKind::IoError);
    // Armed again because the first fault was used up by the call above. The directory does exist,
    // so the false answer comes from the failed look-up alone.
    fake_fail(KernelCall::stat, 1, ErrorKind::IoError);
    EXPECT_FALSE(has_boot_partition("/r"));
    EXPECT_TRUE(boot_location("/r", "/apps/x", buffer).ok()) << "only boot files look";
}

TEST_F(BootFilesTest, ALocationThatDoesNotFitIsRefusedNotShortened) {
    // 240 bytes of names no longer than a kernel allows.
    const std::string part(59, 'r');
    const std::string root = "/" + part + "/" + part + "/" + part + "/" + part;
    PathBuffer buffer;
    EXPECT_EQ(boot_location(txt(root), "/system/kernel.bin", buffer).error, ErrorKind::TooLarge);
    EXPECT_TRUE(boot_location(txt(root), "/a", buffer).ok());
}

struct RefreshCase {
    const char* name;
    int mbr_size;    // -1: missing
    int loader_size; // -1: missing
    // What the fake kernel answers to the write: a negative value is a failure, 0 succeeds without
    // a message, and a positive value reports the update.
    int64_t kernel_answer;
    bool succeeds;
    // Whether the kernel was asked to write, not whether it did so: "no such disk" has true here
    // although the kernel refuses.
    bool written;
    std::string output;
};

TEST_F(BootFilesTest, RefreshTable) {
    // Both files must be present for anything to happen; a missing one means there is nothing to
    // do and counts as success. A wrong size stops before the kernel call. A disk that is not
    // found or a write that is not supported is accepted silently, but other failures are
    // reported. 12728 is 440 + 12288, the two sizes together.
    const RefreshCase cases[] = {
        {"no mbr", -1, 12288, 0, true, false, ""},
        {"no loader", 440, -1, 0, true, false, ""},
        {"short mbr", 439, 12288, 0, false, false,
         "writing the BIOS boot code failed: invalid argument\n"},
        {"short loader", 440, 12287, 0, false, false,
         "writing the BIOS boot code failed: invalid argument\n"},
        {"long loader", 440, 12289, 0, false, false,
         "writing the BIOS boot code failed: invalid argument\n"},
        {"written, silent", 440, 12288, 0, true, true, ""},
        {"written", 440, 12288, 12728, true, true, "BIOS boot code updated\n"},
        {"no such disk", 440, 12288, kernel_failure(ErrorKind::NotFound), true, true, ""},
        {"not supported", 440, 12288, kernel_failure(ErrorKind::NotSupported), true, true, ""},
        {"disk failed", 440, 12288, kernel_failure(ErrorKind::IoError), false, true,
         "writing the BIOS boot code failed: I/O error\n"},
        {"unknown kind", 440, 12288, -4000, false, true,
         "writing the BIOS boot code failed: unknown error\n"},
    };
    for (const RefreshCase& c : cases) {
        // A fresh kernel for each row, since the call count and console output are compared as
        // totals.
        fake_kernel_reset();
        put_dir("/r/system");
        if (c.mbr_size >= 0) put_file("/r/system/bios-mbr.bin", std::string(c.mbr_size, 'm'));
        if (c.loader_size >= 0) {
            put_file("/r/system/bios-loader.bin", std::string(c.loader_size, 'l'));
        }
        fake_kernel().bios_boot_result = c.kernel_answer;
        EXPECT_EQ(refresh_bios_boot_code("/r"), c.succeeds) << c.name;
        EXPECT_EQ(fake_calls(KernelCall::bios_boot_write), c.written ? 1 : 0) << c.name;
        EXPECT_EQ(fake_kernel().console_output, c.output) << c.name;
        if (c.written) {
            // The request is one block: the root's path, a zero byte to end it, then the 440 and
            // the 12288 bytes without a gap. The zero is built as a counted string because a plain
            // literal would stop at it.
            EXPECT_EQ(fake_kernel().bios_boot,
                      "/r" + std::string(1, '\0') + std::string(440, 'm') + std::string(12288, 'l'))
                << c.name;
        }
    }
}

TEST_F(BootFilesTest, TheRunningSystemIsWrittenAsSlash) {
    put_file("/system/bios-mbr.bin", std::string(440, 'm'));
    put_file("/system/bios-loader.bin", std::string(12288, 'l'));
    // The running system has the empty prefix, but the kernel needs a path, so "/" and its ending
    // zero byte are sent.
    EXPECT_TRUE(refresh_bios_boot_code(""));
    EXPECT_EQ(fake_kernel().bios_boot.substr(0, 2), std::string("/") + '\0');
}

TEST_F(BootFilesTest, AReadErrorOfTheCodeIsItsKind) {
    put_file("/r/system/bios-mbr.bin", std::string(440, 'm'));
    put_file("/r/system/bios-loader.bin", std::string(12288, 'l'));
    // The first of the two files reads well and the second fails. Unlike a missing file, this is
    // an error, and half the code is not sent to the disk.
    fake_fail(KernelCall::read_file, 2, ErrorKind::IoError);
    EXPECT_FALSE(refresh_bios_boot_code("/r"));
    EXPECT_EQ(fake_kernel().console_output, "writing the BIOS boot code failed: I/O error\n");
    EXPECT_EQ(fake_calls(KernelCall::bios_boot_write), 0);
}

} // namespace
