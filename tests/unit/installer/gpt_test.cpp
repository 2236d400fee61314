// The partition table: the layout arithmetic over disk sizes, each structure's fields,
// the CRCs, and the order and count of the writes.
#include "installer/gpt.h"

#include "installer/crc32.h"
#include "tests/unit/installer/installer_support.h"

namespace {

// Checks how the installer lays out and writes a GPT disk. The layout test fixes where everything
// sits for a given sector count, the next three compare the protective MBR, the entry array and
// the two headers byte by byte in memory, and the WritePartitionTable tests run the real sequence
// on a fake disk and read it back. Positions at the end of the disk derive from its size, so the
// same offsets, n - 34, n - 33 and n - 1, return throughout.
constexpr uint64_t tib_sectors = 1ull << 31; // 1 TiB in sectors

TEST(GptLayout, PlacesTheRootAndTheBackupAtTheEndOfEveryDiskSize) {
    // With n sectors the backup header takes n - 1, its 32 entry sectors start at n - 33 and the
    // root partition ends at n - 34. The root starts at 264192, so 409,600 sectors leave 409566 -
    // 264192 + 1 = 145,375 for it. The protective count is n - 1, held at 0xFFFFFFFF because its
    // field has 32 bits.
    const struct {
        uint64_t n;
        uint64_t root_last, backup_entries, backup_header;
        uint32_t protective;
        uint64_t root_sectors;
    } cases[] = {
        {409600, 409566, 409567, 409599, 409599, 145375},
        {gib_sectors, 2097118, 2097119, 2097151, 2097151, 1832927},
        {8 * gib_sectors, 16777182, 16777183, 16777215, 16777215, 16512991},
        {100 * gib_sectors, 209715166, 209715167, 209715199, 209715199, 209450975},
        {2 * tib_sectors, 4294967262, 4294967263, 4294967295, 0xFFFFFFFF, 4294703071},
        // N - 1 = 0xFFFFFFFF still fits; one more sector and the count saturates.
        {0x100000000, 0xFFFFFFDE, 0xFFFFFFDF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFBF7DF},
        {0x100000001, 0xFFFFFFDF, 0xFFFFFFE0, 0x100000000, 0xFFFFFFFF, 0xFFFBF7E0},
        {2 * tib_sectors + 2048, 4294969310, 4294969311, 4294969343, 0xFFFFFFFF, 4294705119},
        {0xFFFFFFFF, 0xFFFFFFDD, 0xFFFFFFDE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFBF7DE},
    };
    for (const auto& c : cases) {
        const GptLayout layout = gpt_layout(c.n);
        EXPECT_EQ(layout.root_last_sector, c.root_last) << c.n;
        EXPECT_EQ(layout.backup_entries_first_sector, c.backup_entries) << c.n;
        EXPECT_EQ(layout.backup_header_sector, c.backup_header) << c.n;
        EXPECT_EQ(layout.protective_sectors, c.protective) << c.n;
        EXPECT_EQ(root_partition_sectors(c.n), c.root_sectors) << c.n;
        // Two functions work out the root's size and end separately; a change to one alone fails
        // here.
        EXPECT_EQ(root_partition_sectors(c.n), layout.root_last_sector - root_first_sector + 1);
    }
}

TEST(ProtectiveMbr, CarriesTheBootCodeAndTwoEntries) {
    const std::string code = fixture_sector_code();
    // The middle two sizes lie on either side of the point where the 32-bit count saturates.
    for (const uint64_t n :
         {smallest_disk_sectors, uint64_t(0x100000000), uint64_t(0x100000001), 3 * tib_sectors}) {
        std::string mbr(sector_bytes, '\x77');
        build_protective_mbr(reinterpret_cast<uint8_t*>(mbr.data()), bytes_of(code), n);
        EXPECT_EQ(mbr.substr(0, 440), code);
        EXPECT_EQ(mbr.substr(440, 6), std::string(6, '\0'));
        // The explicit length is needed because the literal holds zero bytes, and std::string
        // would otherwise stop at the first. The entry isn't marked active, and its start, head 0
        // and sector 2, is sector 1 in the older addressing.
        EXPECT_EQ(mbr.substr(446, 8), std::string("\x00\x00\x02\x00\xEE\xFF\xFF\xFF", 8));
        EXPECT_EQ(u32_at(mbr, 454), 1u);
        EXPECT_EQ(u32_at(mbr, 458), n - 1 > 0xFFFFFFFF ? 0xFFFFFFFF : n - 1) << n;
        // The second entry carries the active flag 0x80 but type 0, and spans sector 0 alone.
        EXPECT_EQ(mbr.substr(462, 8), std::string("\x80\x00\x01\x00\x00\x00\x01\x00", 8));
        EXPECT_EQ(u32_at(mbr, 470), 0u);
        EXPECT_EQ(u32_at(mbr, 474), 1u);
        EXPECT_EQ(mbr.substr(478, 32), std::string(32, '\0'));
        EXPECT_EQ(mbr.substr(510, 2), "\x55\xAA");
    }
}

// One repeated byte makes each GUID recognisable in a dump, so swapped arguments show at once.
Guid guid_of(uint8_t fill) {
    Guid g;
    for (uint8_t& b : g.bytes) b = fill;
    return g;
}

// Handles plain ASCII: each character goes to an even offset and the odd ones stay zero, which is
// little-endian UTF-16. The text must fit in the given units, as nothing checks it. "Halvex" in 36
// units is 12 bytes of text and 60 of padding.
std::string utf16(const std::string& ascii, size_t units) {
    std::string out(units * 2, '\0');
    for (size_t i = 0; i < ascii.size(); i++) out[2 * i] = ascii[i];
    return out;
}

TEST(PartitionEntries, HoldTheTwoPartitionsAndNothingElse) {
    std::string array(gpt_entry_array_bytes, '\x55');
    build_partition_entries(reinterpret_cast<uint8_t*>(array.data()), gib_sectors, guid_of(0xA1),
                            guid_of(0xB2));
    EXPECT_EQ(array.substr(0, 16),
              std::string("\x28\x73\x2A\xC1\x1F\xF8\xD2\x11\xBA\x4B\x00\xA0\xC9\x3E\xC9\x3B", 16));
    EXPECT_EQ(array.substr(16, 16), std::string(16, '\xA1'));
    EXPECT_EQ(u64_at(array, 32), 2048u);
    // The last sector is inclusive: 264191 - 2048 + 1 = 262,144, the size the FAT32 formatter
    // works with.
    EXPECT_EQ(u64_at(array, 40), 264191u);
    EXPECT_EQ(u64_at(array, 48), 0u);
    EXPECT_EQ(array.substr(56, 72), utf16("Halvex boot", 36));
    EXPECT_EQ(array.substr(128, 16),
              std::string("\xAF\x3D\xC6\x0F\x83\x84\x72\x47\x8E\x79\x3D\x69\xD8\x47\x7D\xE4", 16));
    EXPECT_EQ(array.substr(144, 16), std::string(16, '\xB2'));
    EXPECT_EQ(u64_at(array, 160), 264192u);
    EXPECT_EQ(u64_at(array, 168), 2097118u);
    EXPECT_EQ(u64_at(array, 176), 0u);
    EXPECT_EQ(array.substr(184, 72), utf16("Halvex", 36));
    // The array has 128 entries of 128 bytes; the 126 after these two must be zero, which marks
    // them unused.
    EXPECT_EQ(array.substr(256), std::string(gpt_entry_array_bytes - 256, '\0'));
}

TEST(GptHeader, PrimaryAndBackupDifferOnlyInTheirPlacesAndCrc) {
    const uint64_t n = 8 * gib_sectors;
    std::string primary(sector_bytes, '\x33'), backup(sector_bytes, '\x33');
    build_gpt_header(reinterpret_cast<uint8_t*>(primary.data()), GptCopy::Primary, n, guid_of(0xC3),
                     0xDEADBEEF);
    build_gpt_header(reinterpret_cast<uint8_t*>(backup.data()), GptCopy::Backup, n, guid_of(0xC3),
                     0xDEADBEEF);
    // The headers swap their own place (24) and the other's (32), and each points to its own entry
    // array (72). The usable range is the same in both. It starts at 2048 rather than 34, which
    // keeps the boot loader in sectors 34 to 57 outside any partition.
    const struct {
        size_t offset;
        uint64_t primary, backup;
    } fields64[] = {
        {24, 1, n - 1}, {32, n - 1, 1}, {40, 2048, 2048}, {48, n - 34, n - 34}, {72, 2, n - 33},
    };
    for (const auto& f : fields64) {
        EXPECT_EQ(u64_at(primary, f.offset), f.primary) << f.offset;
        EXPECT_EQ(u64_at(backup, f.offset), f.backup) << f.offset;
    }
    for (const std::string* h : {&primary, &backup}) {
        EXPECT_EQ(h->substr(0, 8), "EFI PART");
        EXPECT_EQ(u32_at(*h, 8), 0x00010000u);
        EXPECT_EQ(u32_at(*h, 12), 92u);
        EXPECT_EQ(u32_at(*h, 20), 0u);
        EXPECT_EQ(h->substr(56, 16), std::string(16, '\xC3'));
        EXPECT_EQ(u32_at(*h, 80), 128u);
        EXPECT_EQ(u32_at(*h, 84), 128u);
        EXPECT_EQ(u32_at(*h, 88), 0xDEADBEEFu);
        EXPECT_EQ(h->substr(92), std::string(sector_bytes - 92, '\0'));
        // The header's CRC covers its 92 bytes with the CRC field itself taken as zero, so the
        // field is cleared in a copy before the sum is repeated.
        std::string zeroed = h->substr(0, 92);
        zeroed.replace(16, 4, 4, '\0');
        EXPECT_EQ(u32_at(*h, 16), crc32(bytes_of(zeroed), 92));
    }
    EXPECT_NE(u32_at(primary, 16), u32_at(backup, 16));
}

struct WritePartitionTable : ::testing::Test {
    BootCode code;
    void SetUp() override {
        fake_kernel_reset();
        const std::string sector_code = fixture_sector_code(), loader = fixture_loader();
        // Copies as many bytes as the array holds, so the fixture strings must be at least that
        // long.
        std::memcpy(code.sector_code, sector_code.data(), sizeof code.sector_code);
        std::memcpy(code.loader, loader.data(), sizeof code.loader);
    }
};

TEST_F(WritePartitionTable, Writes91SectorsMbrLoaderEntriesHeaderThenTheBackup) {
    add_disk("disk0", smallest_disk_sectors);
    TargetDisk target = target_on_disk_zero();
    RandomSource random = seeded_random_source(5);
    ASSERT_EQ(write_partition_table(target, code, random), no_error);
    const FakeDisk& disk = fake_kernel().disks[0];
    // 1 MBR, 24 loader, 32 entry and 1 header sectors, then 32 and 1 for the backup, make 91. Each
    // header follows the array that its CRC covers, so a run that stops part way puts no new
    // header over a half-written array.
    std::vector<uint64_t> expected = {0};
    for (uint64_t s = 34; s <= 57; s++) expected.push_back(s);
    for (uint64_t s = 2; s <= 33; s++) expected.push_back(s);
    expected.push_back(1);
    for (uint64_t s = 409567; s <= 409598; s++) expected.push_back(s);
    expected.push_back(409599);
    EXPECT_EQ(disk.write_order, expected);
    EXPECT_EQ(target.written, 91u);
    EXPECT_EQ(fake_kernel().console_output, "");

    std::string loader;
    for (uint64_t s = 34; s <= 57; s++) loader += sector_of(disk, s);
    EXPECT_EQ(loader, fixture_loader());
    EXPECT_EQ(sector_of(disk, 0).substr(0, 440), fixture_sector_code());

    std::string primary_array, backup_array;
    for (uint64_t s = 2; s <= 33; s++) primary_array += sector_of(disk, s);
    for (uint64_t s = 409567; s <= 409598; s++) backup_array += sector_of(disk, s);
    EXPECT_EQ(primary_array, backup_array);
    const std::string primary = sector_of(disk, 1), backup = sector_of(disk, 409599);
    // The CRC is recomputed from the sectors read back, which ties the header to what really
    // reached the disk.
    EXPECT_EQ(u32_at(primary, 88), crc32(bytes_of(primary_array), gpt_entry_array_bytes));
    EXPECT_EQ(u32_at(backup, 88), u32_at(primary, 88));
    // One disk GUID must serve both headers; drawing a second one for the backup would make the
    // two disagree.
    EXPECT_EQ(primary.substr(56, 16), backup.substr(56, 16));
    // Three different GUIDs: the two partitions' and the disk's.
    EXPECT_NE(primary_array.substr(16, 16), primary_array.substr(144, 16));
    EXPECT_NE(primary.substr(56, 16), primary_array.substr(16, 16));
    EXPECT_NE(primary.substr(56, 16), primary_array.substr(144, 16));
}

TEST_F(WritePartitionTable, StopsAtTheFirstFailedWriteWithItsKind) {
    // First and last writes of the stages: 1 is the MBR, 2 and 25 bound the loader, 26 and 57 the
    // primary entries, 58 is the primary header, 90 the last backup entry sector and 91 the backup
    // header.
    for (const int nth : {1, 2, 25, 26, 57, 58, 90, 91}) {
        fake_kernel_reset();
        add_disk("disk0", gib_sectors);
        fake_fail(KernelCall::disk_write_sector, nth, ErrorKind::IoError);
        TargetDisk target = target_on_disk_zero();
        RandomSource random = seeded_random_source(5);
        EXPECT_EQ(write_partition_table(target, code, random), ErrorKind::IoError) << nth;
        // The failed write isn't counted, and nothing is tried after it.
        EXPECT_EQ(target.written, static_cast<uint64_t>(nth - 1)) << nth;
        EXPECT_EQ(fake_kernel().disks[0].write_order.size(), static_cast<size_t>(nth - 1));
    }
}

} // namespace
