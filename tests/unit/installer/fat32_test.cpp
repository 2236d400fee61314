// FAT32 on the EFI system partition: the geometry rule as a table over partition sizes
// (with the sizes where the FAT grows by a sector or the cluster size changes), each
// sector's fields, and the 2070 writes.
#include "installer/fat32.h"

#include "installer/gpt.h"
#include "tests/unit/installer/installer_support.h"

namespace {

// Checks the FAT32 formatter in three stages: the arithmetic that turns a partition size into
// cluster and FAT sizes, the bytes of each built sector, and whole format runs against a fake
// disk. The first two work on plain values and buffers; the FormatFat32 tests read back what
// format_fat32 wrote, at offsets from sector 2048, where the partition starts. One result runs
// through them all: 262,144 sectors give 1016 FAT sectors, which fixes the boot sector fields, the
// write order and the failure points.
TEST(ChooseFatGeometry, FollowsTheEightRoundsForEachPartitionSize) {
    // Clusters are what remains after 32 reserved sectors and two FATs, capped by what one FAT can
    // index. For 262,144 sectors that is (262144 - 32 - 2 * 1016) / 2 = 130,040. For 261,901 the
    // division gives 129,919, but 1015 FAT sectors hold 129,920 entries, two of them reserved, so
    // the count is 129,918. A cluster size is first taken when it yields 65,541 clusters.
    const struct {
        uint64_t sectors;
        uint32_t per_cluster, fat_sectors, clusters;
    } cases[] = {
        {262144, 2, 1016, 130040}, // the EFI system partition
        {4194304, 8, 4088, 523262},
        {145375, 2, 564, 72107},
        // One FAT sector more: 261,901 -> 261,902 and 262,159 -> 262,160.
        {261901, 2, 1015, 129918},
        {261902, 2, 1016, 129919},
        {262159, 2, 1016, 130046},
        {262160, 2, 1017, 130047},
        // The cluster size changes where the larger one first gives enough clusters.
        {66599, 1, 513, 65541},
        {132139, 1, 1017, 130073},
        {132140, 2, 513, 65541},
        {263221, 2, 1021, 130573},
        {263222, 4, 513, 65541},
        {525385, 4, 1023, 130826},
        {525386, 8, 513, 65541},
    };
    for (const auto& c : cases) {
        FatGeometry g{};
        ASSERT_TRUE(choose_fat_geometry(c.sectors, g)) << c.sectors;
        EXPECT_EQ(g.sectors_per_cluster, c.per_cluster) << c.sectors;
        EXPECT_EQ(g.fat_sectors, c.fat_sectors) << c.sectors;
        EXPECT_EQ(g.clusters, c.clusters) << c.sectors;
        // The FATs hold an entry for every cluster plus the two reserved ones.
        EXPECT_GE(uint64_t(g.fat_sectors) * 128, uint64_t(g.clusters) + 2) << c.sectors;
    }
}

TEST(ChooseFatGeometry, RefusesAPartitionTooSmallForFat32) {
    FatGeometry g{};
    // Sizes up to the 32 reserved sectors would make an unsigned subtraction wrap to a huge count.
    // 66,598 is one sector under the first accepted size and would give 65,540 clusters.
    for (uint64_t sectors : {0ull, 1ull, 32ull, 33ull, 40000ull, 66598ull}) {
        EXPECT_FALSE(choose_fat_geometry(sectors, g)) << sectors;
    }
}

TEST(FatBootSector, HoldsEveryFieldOfTheFat32Layout) {
    FatGeometry g{};
    ASSERT_TRUE(choose_fat_geometry(esp_sectors, g));
    // The filler byte makes a field that the builder leaves unwritten fail its check, the ones
    // expected to be zero included.
    std::string s(sector_bytes, '\x99');
    build_fat_boot_sector(reinterpret_cast<uint8_t*>(s.data()), g, 0x12345678);
    // The jump skips 0x58 bytes past its own two, to offset 90, just behind the last field.
    EXPECT_EQ(s.substr(0, 3), "\xEB\x58\x90");
    EXPECT_EQ(s.substr(3, 8), "HALVEX  ");
    EXPECT_EQ(u16_at(s, 11), 512);
    EXPECT_EQ(uint8_t(s[13]), 2);
    EXPECT_EQ(u16_at(s, 14), 32);
    EXPECT_EQ(uint8_t(s[16]), 2);
    EXPECT_EQ(u16_at(s, 17), 0);
    EXPECT_EQ(u16_at(s, 19), 0);
    EXPECT_EQ(uint8_t(s[21]), 0xF8);
    EXPECT_EQ(u16_at(s, 22), 0);
    EXPECT_EQ(u16_at(s, 24), 63);
    EXPECT_EQ(u16_at(s, 26), 255);
    // The start of the partition on the disk; a boot sector copied to another place would carry
    // the wrong value.
    EXPECT_EQ(u32_at(s, 28), 2048u);
    EXPECT_EQ(u32_at(s, 32), 262144u);
    EXPECT_EQ(u32_at(s, 36), 1016u);
    EXPECT_EQ(u16_at(s, 40), 0);
    EXPECT_EQ(u16_at(s, 42), 0);
    EXPECT_EQ(u32_at(s, 44), 2u);
    EXPECT_EQ(u16_at(s, 48), 1);
    EXPECT_EQ(u16_at(s, 50), 6);
    EXPECT_EQ(s.substr(52, 12), std::string(12, '\0'));
    EXPECT_EQ(uint8_t(s[64]), 0x80);
    EXPECT_EQ(uint8_t(s[65]), 0);
    EXPECT_EQ(uint8_t(s[66]), 0x29);
    EXPECT_EQ(u32_at(s, 67), 0x12345678u);
    EXPECT_EQ(s.substr(71, 11), "HALVEX     ");
    EXPECT_EQ(s.substr(82, 8), "FAT32   ");
    EXPECT_EQ(s.substr(90, 420), std::string(420, '\0'));
    EXPECT_EQ(s.substr(510, 2), "\x55\xAA");
}

TEST(FsinfoSector, SaysTheFreeCountAndNextFreeAreUnknown) {
    std::string s(sector_bytes, '\x99');
    build_fsinfo_sector(reinterpret_cast<uint8_t*>(s.data()));
    EXPECT_EQ(u32_at(s, 0), 0x41615252u);
    EXPECT_EQ(s.substr(4, 480), std::string(480, '\0'));
    EXPECT_EQ(u32_at(s, 484), 0x61417272u);
    // All ones means "not known", so a driver has to count free clusters from the FAT itself.
    EXPECT_EQ(u32_at(s, 488), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(s, 492), 0xFFFFFFFFu);
    EXPECT_EQ(s.substr(496, 12), std::string(12, '\0'));
    EXPECT_EQ(s.substr(508, 4), std::string("\x00\x00\x55\xAA", 4));
}

TEST(FatAndRootSectors, MarkTheRootClusterAndCarryTheLabel) {
    std::string fat(sector_bytes, '\x99'), root(sector_bytes, '\x99');
    build_first_fat_sector(reinterpret_cast<uint8_t*>(fat.data()));
    build_root_directory_sector(reinterpret_cast<uint8_t*>(root.data()));
    // The low byte repeats the media byte 0xF8 at offset 21 of the boot sector.
    EXPECT_EQ(u32_at(fat, 0), 0x0FFFFFF8u);
    EXPECT_EQ(u32_at(fat, 4), 0x0FFFFFFFu);
    // Cluster 2 is the root directory; the end mark here limits it to a single cluster, two
    // sectors on this partition.
    EXPECT_EQ(u32_at(fat, 8), 0x0FFFFFFFu);
    EXPECT_EQ(fat.substr(12), std::string(500, '\0'));
    EXPECT_EQ(root.substr(0, 11), "HALVEX     ");
    EXPECT_EQ(uint8_t(root[11]), 0x08);
    EXPECT_EQ(root.substr(12), std::string(500, '\0'));
}

struct FormatFat32 : ::testing::Test {
    void SetUp() override {
        fake_kernel_reset();
        add_disk("disk0", gib_sectors);
    }
};

TEST_F(FormatFat32, WritesTheReservedAreaBootRecordsBothFatsAndTheRootIn2070Sectors) {
    TargetDisk target = target_on_disk_zero();
    RandomSource random = seeded_random_source(9);
    ASSERT_EQ(format_fat32(target, random), no_error);
    // 32 zeroed reserved sectors, 4 boot records, 2 * 1016 FAT sectors and 2 root sectors make
    // 2070. Sectors 0, 1, 6 and 7 appear twice because the records go over the zeroed area, so the
    // zeroing has to come first.
    std::vector<uint64_t> expected;
    for (uint64_t s = 0; s < 32; s++) expected.push_back(2048 + s);
    for (uint64_t s : {0, 1, 6, 7}) expected.push_back(2048 + s);
    for (uint64_t s = 32; s < 32 + 2 * 1016; s++) expected.push_back(2048 + s);
    expected.push_back(2048 + 2064);
    expected.push_back(2048 + 2065);
    const FakeDisk& disk = fake_kernel().disks[0];
    EXPECT_EQ(disk.write_order, expected);
    EXPECT_EQ(target.written, 2070u);
    EXPECT_EQ(fake_kernel().console_output, "..");

    EXPECT_EQ(sector_of(disk, 2048 + 6), sector_of(disk, 2048));
    EXPECT_EQ(sector_of(disk, 2048 + 7), sector_of(disk, 2048 + 1));
    EXPECT_EQ(sector_of(disk, 2048).substr(71, 11), sector_of(disk, 2048 + 2064).substr(0, 11));
    EXPECT_EQ(sector_of(disk, 2048 + 32), sector_of(disk, 2048 + 32 + 1016));
    EXPECT_EQ(u32_at(sector_of(disk, 2048 + 32), 8), 0x0FFFFFFFu);
    // Samples of what must stay zero: the rest of the reserved area, the second and last sector of
    // each FAT, and the second root sector. sector_of also gives zeros for a sector never written;
    // the write order above rules that out.
    for (uint64_t s : {2, 3, 4, 5, 8, 31, 33, 1047, 1049, 2063, 2065}) {
        EXPECT_EQ(sector_of(disk, 2048 + s), std::string(sector_bytes, '\0')) << s;
    }
}

TEST_F(FormatFat32, TakesTheVolumeIdFromTheRandomSource) {
    TargetDisk target = target_on_disk_zero();
    RandomSource random{0x1234567};
    RandomSource copy = random;
    ASSERT_EQ(format_fat32(target, random), no_error);
    // new_serial stirs in the counter, so only its effect on the state can be checked.
    EXPECT_NE(random.state, copy.state);
    // The serial is the low half of the state it leaves behind, so this also shows that nothing
    // draws from the source after it.
    EXPECT_EQ(u32_at(sector_of(fake_kernel().disks[0], 2048), 67),
              static_cast<uint32_t>(random.state));
}

TEST_F(FormatFat32, StopsAtTheFirstFailedWriteWithItsKind) {
    // The edges of each stage: 1 and 32 for the zeroing, 33 and 36 for the boot records, 37 and
    // 1053 for the first sector of each FAT, 2069 and 2070 for the root.
    for (const int nth : {1, 32, 33, 36, 37, 1053, 2069, 2070}) {
        // The framework calls SetUp once per test, so each round asks for its own empty disk. The
        // failure is set after the reset and the target is made after the disk exists.
        SetUp();
        fake_fail(KernelCall::disk_write_sector, nth, ErrorKind::NoSpaceLeft);
        TargetDisk target = target_on_disk_zero();
        RandomSource random = seeded_random_source(9);
        EXPECT_EQ(format_fat32(target, random), ErrorKind::NoSpaceLeft) << nth;
        EXPECT_EQ(target.written, static_cast<uint64_t>(nth - 1)) << nth;
    }
}

} // namespace
