// bios_boot_write on disk images: where the two parts of the code land, what is kept, and
// the roots and disks that have no place for it.
#include <fstream>
#include <string>

#include "tests/unit/host/host_fixture.h"

namespace {

// Writes boot code through the kernel call onto an image prefilled with 0xAA, then reads the image
// back, so a byte changed outside the two target areas shows. use_disk creates the image and
// configures the host with it, so it has to precede a write that needs a disk; a further call
// overwrites the same image and replaces the configuration.
struct BiosBootTest : HostKernelTest {
    std::string image;
    std::string disks;

    void use_disk(const std::string& flags, size_t sectors = 100) {
        image = root + "-disk.img";
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the host is configured with it.
        std::ofstream(image, std::ios::binary) << std::string(sectors * sector_bytes, '\xAA');
        disks = "sys=" + image + flags;
        HostSettings settings;
        settings.root = root.c_str();
        settings.disks = disks.c_str();
        ASSERT_EQ(host_kernel_configure(settings), "");
    }

    void TearDown() override {
        HostKernelTest::TearDown();
        // image stays empty in a test that never calls use_disk; otherwise it lies beside the
        // root, not inside it, and is removed here.
        if (!image.empty()) std::filesystem::remove(image);
    }

    std::string disk_bytes() {
        std::ifstream in(image, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    int64_t write_code(std::string_view path, const std::string& code) {
        return call_path(KernelCall::bios_boot_write, path, address_of(code.data()), code.size());
    }
};

// 12288 bytes are 24 sectors, which fill 34 to 57; the two letters tell the parts apart on the
// disk.
const std::string boot_code = std::string(440, 'M') + std::string(12288, 'L');

TEST_F(BiosBootTest, TheCodeGoesIntoSectorZeroAndSectors34To57OfTheSystemDisk) {
    use_disk(":system");
    EXPECT_EQ(write_code("/", boot_code), 12728);
    const std::string disk = disk_bytes();
    EXPECT_EQ(disk.substr(0, 440), std::string(440, 'M'));
    EXPECT_EQ(disk.substr(440, 72), std::string(72, '\xAA')) << "the partition entries stay";
    EXPECT_EQ(disk.substr(512, 33 * 512), std::string(33 * 512, '\xAA'));
    EXPECT_EQ(disk.substr(34 * 512, 12288), std::string(12288, 'L'));
    EXPECT_EQ(disk.substr(58 * 512), std::string(42 * 512, '\xAA'));
}

TEST_F(BiosBootTest, RootsAndDisksWithoutAPlaceForTheCode) {
    EXPECT_EQ(kind_of(write_code("/", boot_code)), ErrorKind::NotSupported) << "no disks";
    use_disk("");
    EXPECT_EQ(kind_of(write_code("/", boot_code)), ErrorKind::NotSupported) << "none is system";
    use_disk(":system");
    EXPECT_EQ(kind_of(write_code("/mnt", boot_code)), ErrorKind::NotSupported);
    EXPECT_EQ(kind_of(write_code("/", boot_code.substr(1))), ErrorKind::InvalidArgument);
    use_disk(":system:ro");
    EXPECT_EQ(kind_of(write_code("/", boot_code)), ErrorKind::ReadOnlyFileSystem);
    // Sectors 0 to 56 exist, one fewer than the code needs. The unchanged image below shows that
    // sector 0 is not written before the refusal.
    use_disk(":system", 57);
    EXPECT_EQ(kind_of(write_code("/", boot_code)), ErrorKind::InvalidArgument) << "too small";
    EXPECT_EQ(disk_bytes(), std::string(57 * 512, '\xAA'));
}

} // namespace
