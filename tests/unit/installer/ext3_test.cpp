// The root file system formatter: the layout arithmetic as tables over partition sizes
// (including the sizes where a group is dropped or the descriptor table grows), every
// structure's fields as written to a fake disk, the order and count of the writes, and
// the refusals that write nothing. The real tools check the result in
// tests/e2e/test_ext3_format.py.
#include "installer/ext3.h"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "installer/ext3_layout.h"
#include "installer/gpt.h"
#include "tests/unit/installer/installer_support.h"

namespace {

// Sixteen different bytes, none of them zero, so a byte that is dropped, swapped or left unwritten
// shows up in the comparisons with uuid_text().
constexpr uint8_t test_uuid[16] = {0x3d, 0x7a, 0x01, 0xc2, 0x55, 0x9e, 0x4b, 0x80,
                                   0x91, 0x0f, 0xe3, 0x6c, 0x28, 0xb4, 0x17, 0xa5};
// Passed in rather than read from a clock, so the time fields of the superblock and the inodes can
// be compared with one exact non-zero value.
constexpr uint32_t test_seconds = 1700000123;

constexpr uint64_t block_sectors = 8;
// None of the three disk-derived sizes is a multiple of eight: 1832927 sectors are 229115 blocks
// and 7 spare sectors. The layout rounds down, so the spare sectors belong to no block.
constexpr uint64_t gib_root = 1832927;     // the root of a 1 GiB disk
constexpr uint64_t smallest_root = 145375; // the root of the smallest disk accepted
constexpr uint64_t eight_gib_root = 16512991;
constexpr uint64_t largest_root = 8 * 0xFFFFFFFFull; // 2^32 - 1 blocks
// Turns whole groups plus some blocks into sectors: groups_sectors(128, 98) is 8 * (128 * 32768 +
// 98) = 33555216. With that 129th group the descriptors take 129 * 32 = 4128 bytes, just over one
// 4096-byte block.
constexpr uint64_t groups_sectors(uint64_t groups, uint64_t extra_blocks) {
    return block_sectors * (groups * 32768 + extra_blocks);
}
// 128 full groups and a last one of 98 blocks: kept, and the descriptor table needs 2 blocks.
constexpr uint64_t two_descriptor_blocks_root = groups_sectors(128, 98);
// With 97 blocks the 129th group is dropped, and the table needs only one.
constexpr uint64_t dropped_129th_group_root = groups_sectors(128, 97);

struct Formatted {
    ErrorKind result;
    TargetDisk target;
};

// Resets the fake kernel first, so what disk(), block_of() and fake_calls() show afterwards
// belongs to the latest call alone. The disk has to be added before target_on_disk_zero() can
// refer to it. The result is returned instead of asserted because the refusal tests expect an
// error.
Formatted format_root(uint64_t root_sectors, uint64_t first = root_first_sector,
                      uint32_t seconds = test_seconds) {
    fake_kernel_reset();
    add_disk("disk0", first + root_sectors + 33);
    TargetDisk target = target_on_disk_zero();
    const ErrorKind result = format_ext3(target, first, root_sectors, test_uuid, seconds);
    return {result, target};
}

// Returns a reference into the fake kernel, whose state the next format_root() resets. A test that
// compares two runs must copy the disk first.
const FakeDisk& disk() {
    return fake_kernel().disks.at(0);
}

std::string block_of(uint64_t block, uint64_t first = root_first_sector) {
    std::string bytes;
    for (uint64_t i = 0; i < block_sectors; i++) {
        bytes += sector_of(disk(), first + block * block_sectors + i);
    }
    return bytes;
}

// Looks the sectors up in the map of written data, so a test can tell a block written with zeros
// from one never touched. One absent sector is enough for false.
bool block_written(uint64_t block) {
    for (uint64_t i = 0; i < block_sectors; i++) {
        if (!disk().data.count(root_first_sector + block * block_sectors + i)) return false;
    }
    return true;
}

// The blocks in the order written; every block must be written as 8 ascending sectors.
std::vector<uint64_t> blocks_in_write_order() {
    const std::vector<uint64_t>& order = disk().write_order;
    std::vector<uint64_t> blocks;
    // The first sector of each run of eight decides the block number, counted from
    // root_first_sector, so this only suits partitions formatted at that sector. If the log ends
    // inside a block, the bound on i + k keeps the inner loop from reading past its end.
    for (size_t i = 0; i < order.size(); i += block_sectors) {
        const uint64_t first = order[i];
        EXPECT_EQ((first - root_first_sector) % block_sectors, 0u) << "write " << i;
        for (uint64_t k = 1; k < block_sectors && i + k < order.size(); k++) {
            EXPECT_EQ(order[i + k], first + k) << "write " << i + k;
        }
        blocks.push_back((first - root_first_sector) / block_sectors);
    }
    return blocks;
}

// The journal's structures are big-endian, unlike the rest of the file system. The cast to uint8_t
// matters where char is signed: without it the last byte of 0xC03B3998 would be sign-extended and
// turn the result into 0xFFFFFF98.
uint32_t u32_be_at(const std::string& s, size_t offset) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; i++) v = v << 8 | uint8_t(s[offset + i]);
    return v;
}

// Bits count from the lowest bit of each byte: bit 11 is bit 3 of byte 1.
bool bit(const std::string& bitmap, uint32_t i) {
    return (uint8_t(bitmap[i / 8]) >> (i % 8)) & 1;
}

// The bits set, as [from, to) runs.
std::vector<std::pair<uint32_t, uint32_t>> runs_of_set_bits(const std::string& bitmap) {
    // Scans all 32768 bits, so the argument must be a whole 4096-byte block. A set bit either
    // extends the run that ends at it or starts a new one, so neighbouring runs never touch and
    // the result can be compared exactly.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (uint32_t i = 0; i < 32768; i++) {
        if (!bit(bitmap, i)) continue;
        if (!runs.empty() && runs.back().second == i) {
            runs.back().second++;
        } else {
            runs.push_back({i, i + 1});
        }
    }
    return runs;
}

// The end is clamped to the string's size, which lets the default mean "to the end". An empty
// range counts as zero.
bool all_zero(const std::string& s, size_t from = 0, size_t to = std::string::npos) {
    to = std::min(to, s.size());
    for (size_t i = from; i < to; i++) {
        if (s[i] != 0) return false;
    }
    return true;
}

std::string uuid_text() {
    return std::string(reinterpret_cast<const char*>(test_uuid), 16);
}

// ---- Layout arithmetic ---------------------------------------------------------------------

struct LayoutCase {
    const char* what;
    uint64_t sectors;
    ErrorKind error;
    // For refused sizes copy_groups and free_blocks are not compared, so their values in those
    // rows prove nothing.
    uint64_t blocks, groups, descriptor_blocks, copy_groups, free_blocks;
};

// The sizes around each boundary: the smallest file system, a short last group kept or
// dropped (a copy group needs 1 + gd + 34 + 64 blocks, another 34 + 64), the first
// descriptor table of two blocks, and the largest block count that fits in 32 bits.
TEST(Ext3Layout, CountsBlocksGroupsAndFreeSpaceForEveryPartitionSize) {
    constexpr ErrorKind ok = no_error;
    constexpr ErrorKind no_space = ErrorKind::NoSpaceLeft;
    constexpr ErrorKind too_large = ErrorKind::TooLarge;
    // Crossing a boundary changes several columns at once. Group 128 with 98 blocks adds 98 - 34 =
    // 64 free blocks, but the second descriptor block costs one block in each of the 11 copy
    // groups, so free space grows by only 53, from 4188903 to 4188956. In the last row the short
    // group is dropped, yet the 2^32 blocks left are still one too many.
    const LayoutCase cases[] = {
        {"smallest disk", 145375, ok, 18171, 1, 1, 1, 17108},
        {"1 GiB disk", 1832927, ok, 229115, 7, 1, 4, 227842},
        {"8 GiB disk", 16512991, ok, 2064123, 63, 1, 9, 2060936},
        {"16 GiB disk", 33290207, ok, 4161275, 127, 1, 11, 4155908},
        {"smallest file system", 8632, ok, 1079, 1, 1, 1, 16},
        {"one sector short of it", 8631, no_space, 1078, 1, 1, 1, 0},
        {"no whole block", 7, no_space, 0, 0, 0, 0, 0},
        {"one full group", 262144, ok, 32768, 1, 1, 1, 31705},
        {"copy group 1 of 99 blocks", 262936, ok, 32768, 1, 1, 1, 31705},
        {"copy group 1 of 100 blocks", 262944, ok, 32868, 2, 1, 2, 31769},
        {"group 2 of 97 blocks", 525064, ok, 65536, 2, 1, 2, 64437},
        {"group 2 of 98 blocks", 525072, ok, 65634, 3, 1, 2, 64501},
        {"copy group 125 of 99 blocks", 32768792, ok, 4096000, 125, 1, 10, 4090703},
        {"copy group 125 of 100 blocks", 32768800, ok, 4096100, 126, 1, 11, 4090767},
        {"group 128 of 97 blocks", 33555208, ok, 4194304, 128, 1, 11, 4188903},
        {"group 128 of 98 blocks", 33555216, ok, 4194402, 129, 2, 11, 4188956},
        {"largest", 34359738360, ok, 4294967295, 131072, 1024, 25, 4290484195},
        {"largest and 7 sectors", 34359738367, ok, 4294967295, 131072, 1024, 25, 4290484195},
        {"just above the largest", 34359738368, too_large, 4294967296, 131072, 1024, 25, 0},
        {"above, short group 131072", 34359739151, too_large, 4294967296, 131072, 1024, 25, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Ext3Layout layout = ext3_layout(c.sectors);
        EXPECT_EQ(ext3_layout_error(layout), c.error);
        EXPECT_EQ(layout.blocks, c.blocks);
        EXPECT_EQ(layout.groups, c.groups);
        EXPECT_EQ(layout.descriptor_blocks, c.descriptor_blocks);
        EXPECT_EQ(layout.inodes, c.groups * 512);
        // The block, group, descriptor and inode counts above hold even for refused sizes; the
        // free counts and the walk over the groups are checked only for a layout that can be
        // written.
        if (c.error != no_error) continue;
        EXPECT_EQ(layout.copy_groups, c.copy_groups);
        EXPECT_EQ(layout.free_blocks, c.free_blocks);
        EXPECT_EQ(layout.free_inodes, c.groups * 512 - 11);
        // The totals and the per-group figures must agree, because the superblock carries the
        // former and the descriptors the latter. The largest cases walk all 131072 groups.
        uint64_t free_of_groups = 0;
        uint64_t blocks_of_groups = 0;
        for (uint64_t g = 0; g < layout.groups; g++) {
            const Ext3Group group = ext3_group(layout, g);
            free_of_groups += group.free_blocks;
            blocks_of_groups += group.blocks;
        }
        EXPECT_EQ(free_of_groups, layout.free_blocks);
        EXPECT_EQ(blocks_of_groups, layout.blocks);
    }
}

// So far beyond the limit that the descriptor table would not even fit group 0: that is
// still "too large", never "no space left".
TEST(Ext3Layout, APartitionFarBeyondTheLimitIsTooLarge) {
    // 2^64 - 1 sectors are 2^61 - 1 blocks, which round up to 2^46 groups. At 128 descriptors a
    // block that makes 2^39 descriptor blocks, while a group has only 32768 blocks.
    const Ext3Layout layout = ext3_layout(std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(layout.groups, 1ull << 46);
    EXPECT_EQ(layout.descriptor_blocks, 1ull << 39);
    EXPECT_EQ(ext3_layout_error(layout), ErrorKind::TooLarge);
}

// Walks each group number the largest file system can have. The 25 entries match the copy_groups
// value of the largest layout, since the next powers, 177147, 390625 and 823543, lie beyond group
// 131071.
TEST(Ext3Layout, SuperblockCopiesLieInGroupsZeroOneAndPowersOfThreeFiveAndSeven) {
    const std::vector<uint64_t> expected = {
        0,   1,   3,    5,    7,    9,    25,    27,    49,    81,    125,   243,   343,
        625, 729, 2187, 2401, 3125, 6561, 15625, 16807, 19683, 59049, 78125, 117649};
    std::vector<uint64_t> copies;
    for (uint64_t g = 0; g < 131072; g++) {
        if (has_superblock_copy(g)) copies.push_back(g);
    }
    EXPECT_EQ(copies, expected);
}

struct GroupCase {
    uint64_t sectors, group;
    // Only the block bitmap is listed; the inode bitmap must follow it directly and the inode
    // table must follow that.
    uint64_t first_block, blocks, block_bitmap;
    uint32_t used, free, free_inodes, directories;
    bool has_superblock;
};

// A group uses 34 blocks for two bitmaps and 32 inode table blocks. A copy adds one superblock
// block and the descriptor blocks: 36 with one descriptor block, 37 with two, 1 + 1024 + 34 = 1059
// at the largest size. Group 0 also holds two directory blocks, 1024 journal blocks and the
// indirect block, so 36 becomes 1063.
TEST(Ext3Layout, PlacesEachGroupsBitmapsAndInodeTableAfterItsCopy) {
    const GroupCase cases[] = {
        {gib_root, 0, 0, 32768, 2, 1063, 31705, 501, 2, true},
        {gib_root, 1, 32768, 32768, 32770, 36, 32732, 512, 0, true},
        {gib_root, 2, 65536, 32768, 65536, 34, 32734, 512, 0, false},
        {gib_root, 5, 163840, 32768, 163842, 36, 32732, 512, 0, true},
        {gib_root, 6, 196608, 32507, 196608, 34, 32473, 512, 0, false},
        {smallest_root, 0, 0, 18171, 2, 1063, 17108, 501, 2, true},
        {dropped_129th_group_root, 0, 0, 32768, 2, 1063, 31705, 501, 2, true},
        {two_descriptor_blocks_root, 0, 0, 32768, 3, 1064, 31704, 501, 2, true},
        {two_descriptor_blocks_root, 125, 4096000, 32768, 4096003, 37, 32731, 512, 0, true},
        {two_descriptor_blocks_root, 128, 4194304, 98, 4194304, 34, 64, 512, 0, false},
        {largest_root, 117649, 3855122432, 32768, 3855123457, 1059, 31709, 512, 0, true},
        {largest_root, 131071, 4294934528, 32767, 4294934528, 34, 32733, 512, 0, false},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectors << " group " << c.group);
        const Ext3Group g = ext3_group(ext3_layout(c.sectors), c.group);
        EXPECT_EQ(g.first_block, c.first_block);
        EXPECT_EQ(g.blocks, c.blocks);
        EXPECT_EQ(g.has_superblock, c.has_superblock);
        EXPECT_EQ(g.block_bitmap, c.block_bitmap);
        EXPECT_EQ(g.inode_bitmap, c.block_bitmap + 1);
        EXPECT_EQ(g.inode_table, c.block_bitmap + 2);
        EXPECT_EQ(g.used_blocks, c.used);
        EXPECT_EQ(g.free_blocks, c.free);
        EXPECT_EQ(g.free_inodes, c.free_inodes);
        EXPECT_EQ(g.directories, c.directories);
    }
}

// The indirect block sits inside the journal's range, after its first 12 blocks, so block numbers
// jump by two between journal blocks 11 and 12: 49 and 51 at 1 GiB, with the indirect block at 50.
// Each extra descriptor block shifts the whole row by one.
TEST(Ext3Layout, PutsTheDirectoriesAndJournalRightAfterGroupZerosInodeTable) {
    const struct {
        uint64_t sectors, root, lost_found, journal, indirect, journal_11, journal_12, last;
    } cases[] = {
        {gib_root, 36, 37, 38, 50, 49, 51, 1062},
        {two_descriptor_blocks_root, 37, 38, 39, 51, 50, 52, 1063},
        {largest_root, 1059, 1060, 1061, 1073, 1072, 1074, 2085},
    };
    for (const auto& c : cases) {
        const Ext3Layout layout = ext3_layout(c.sectors);
        EXPECT_EQ(layout.root_directory_block, c.root);
        EXPECT_EQ(layout.lost_found_block, c.lost_found);
        EXPECT_EQ(layout.journal_first_block, c.journal);
        EXPECT_EQ(layout.journal_indirect_block, c.indirect);
        EXPECT_EQ(journal_block(layout, 0), c.journal);
        EXPECT_EQ(journal_block(layout, 11), c.journal_11);
        EXPECT_EQ(journal_block(layout, 12), c.journal_12);
        EXPECT_EQ(journal_block(layout, 1023), c.last);
        // The last journal block ends group 0's used blocks.
        EXPECT_EQ(c.last + 1, ext3_group(layout, 0).used_blocks);
    }
}

// ---- What is written -----------------------------------------------------------------------

TEST(FormatExt3, WritesEachSizesStructuresAndNothingElse) {
    // The counts are sectors. For the 1 GiB disk: 7 * 34 = 238 blocks of bitmaps and inode tables,
    // 1 inode table block written again, 2 directories, 1024 journal blocks, 1 indirect block and
    // 4 copies of 2 blocks make 1274 blocks, or 10192 sectors.
    const struct {
        uint64_t sectors, written;
    } cases[] = {
        {smallest_root, 8512},
        {8632, 8512},
        {gib_root, 10192},
        {eight_gib_root, 25504},
        {two_descriptor_blocks_root, 43576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectors);
        const Formatted f = format_root(c.sectors);
        ASSERT_EQ(f.result, no_error);
        EXPECT_EQ(f.target.written, c.written);
        EXPECT_EQ(disk().write_order.size(), c.written);

        const Ext3Layout layout = ext3_layout(c.sectors);
        std::set<uint64_t> expected;
        for (uint64_t g = 0; g < layout.groups; g++) {
            const Ext3Group group = ext3_group(layout, g);
            // A group without a copy starts with its block bitmap, so both kinds are covered by
            // one range that ends after the 32 inode table blocks.
            const uint64_t first = group.has_superblock ? group.first_block : group.block_bitmap;
            for (uint64_t b = first; b < group.inode_table + 32; b++) expected.insert(b);
        }
        // This range includes the indirect block, which lies between journal blocks 11 and 12.
        for (uint64_t b = layout.root_directory_block; b <= journal_block(layout, 1023); b++) {
            expected.insert(b);
        }
        // A set hides repeated writes; the size check below is what catches them.
        std::set<uint64_t> written;
        for (const uint64_t b : blocks_in_write_order()) written.insert(b);
        EXPECT_EQ(written, expected);
        // Only group 0's first inode table block is written twice.
        EXPECT_EQ(disk().data.size(), c.written - block_sectors);
    }
}

// Pins the whole order for the 1 GiB disk. With the superblocks last, a run that stops earlier has
// put none of its superblocks on the disk. Block 4 has to come after the tables, because the first
// pass writes it as part of group 0's inode table and would otherwise overwrite the inodes.
TEST(FormatExt3, WritesTablesThenGroupZerosContentsThenTheJournalAndTheSuperblocksLast) {
    ASSERT_EQ(format_root(gib_root).result, no_error);
    std::vector<uint64_t> expected;
    for (uint64_t g = 0; g < 7; g++) {
        // The groups with a copy are spelled out here instead of asking has_superblock_copy(), so
        // the expected order does not depend on the code under test. Their bitmaps start after one
        // superblock and one descriptor block.
        const uint64_t bitmap = g * 32768 + (g == 0 || g == 1 || g == 3 || g == 5 ? 2 : 0);
        for (uint64_t b = bitmap; b < bitmap + 34; b++) expected.push_back(b);
    }
    for (const uint64_t b : {4, 36, 37, 38}) expected.push_back(b);
    for (uint64_t b = 39; b <= 49; b++) expected.push_back(b);
    for (uint64_t b = 51; b <= 1062; b++) expected.push_back(b);
    expected.push_back(50);
    for (const uint64_t g : {0, 1, 3, 5}) {
        expected.push_back(g * 32768);
        expected.push_back(g * 32768 + 1);
    }
    EXPECT_EQ(blocks_in_write_order(), expected);
}

TEST(FormatExt3, TheSuperblockCarriesTheLayoutTheUuidAndTheTime) {
    ASSERT_EQ(format_root(gib_root).result, no_error);
    // In group 0 the superblock starts at byte 1024 of the block, and the bytes on both sides of
    // it must be written as zeros.
    const std::string block0 = block_of(0);
    EXPECT_TRUE(all_zero(block0, 0, 1024));
    EXPECT_TRUE(all_zero(block0, 2048));
    const std::string sb = block0.substr(1024, 1024);
    // Several values follow from the layout: 7 * 512 = 3584 inodes, of which 3584 - 11 = 3573 are
    // free. The block size is stored as a shift, 1024 << 2 = 4096. Fields expected to be zero are
    // listed too.
    const struct {
        size_t offset;
        uint32_t value;
    } fields32[] = {
        {0x00, 3584},
        {0x04, 229115},
        {0x08, 0},
        {0x0C, 227842},
        {0x10, 3573},
        {0x14, 0},
        {0x18, 2},
        {0x1C, 2},
        {0x20, 32768},
        {0x24, 32768},
        {0x28, 512},
        {0x2C, 0},
        {0x30, test_seconds},
        {0x40, test_seconds},
        {0x44, 0},
        {0x48, 0},
        {0x4C, 1},
        {0x54, 11},
        {0x5C, 0x4},
        {0x60, 0x2},
        {0x64, 0x3},
        {0xE0, 8},
        {0x108, test_seconds},
    };
    for (const auto& f : fields32) EXPECT_EQ(u32_at(sb, f.offset), f.value) << std::hex << f.offset;
    const struct {
        size_t offset;
        uint16_t value;
    } fields16[] = {
        {0x34, 0}, {0x36, 0xFFFF}, {0x38, 0xEF53}, {0x3A, 1}, {0x3C, 1}, {0x3E, 0},
        {0x50, 0}, {0x52, 0},      {0x58, 256},    {0x5A, 0}, {0xCE, 0},
    };
    for (const auto& f : fields16) EXPECT_EQ(u16_at(sb, f.offset), f.value) << std::hex << f.offset;
    EXPECT_EQ(sb.substr(0x68, 16), uuid_text());
    // The explicit length keeps the zero padding, which a plain C string would lose at its first
    // zero byte.
    EXPECT_EQ(sb.substr(0x78, 16), std::string("halvex\0\0\0\0\0\0\0\0\0\0", 16));
    // Everything else is zero: blank out the fields above and look at what is left.
    std::string rest = sb;
    for (const auto& f : fields32) rest.replace(f.offset, 4, 4, '\0');
    for (const auto& f : fields16) rest.replace(f.offset, 2, 2, '\0');
    rest.replace(0x68, 32, 32, '\0');
    EXPECT_TRUE(all_zero(rest));

    for (const uint64_t g : {1, 3, 5}) {
        const std::string copy = block_of(g * 32768);
        std::string expected = sb;
        // Offset 0x5A holds the number of the group the copy lies in, the one difference allowed
        // between copies. The copies start at byte 0 of their block, not at byte 1024.
        expected[0x5A] = char(g);
        EXPECT_EQ(copy.substr(0, 1024), expected) << g;
        EXPECT_TRUE(all_zero(copy, 1024)) << g;
    }
    // No other block written looks like a superblock.
    std::set<uint64_t> with_magic;
    // Both tested fields lie in the superblock's first sector, so each superblock is found once.
    // Sector 2 is byte 1024 of block 0; the copy in group g is at sector g * 32768 * 8.
    for (const auto& [sector, bytes] : disk().data) {
        const bool magic = u16_at(bytes, 0x38) == 0xEF53 && u32_at(bytes, 0x20) == 32768;
        if (magic) with_magic.insert(sector - root_first_sector);
    }
    EXPECT_EQ(with_magic, (std::set<uint64_t>{2, 32768 * 8, 3 * 32768 * 8, 5 * 32768 * 8}));
}

// Uses the size with two descriptor blocks because the 129th descriptor, at byte 128 * 32 = 4096,
// is the first one in the second block.
TEST(FormatExt3, DescriptorsNameEachGroupsBlocksInEveryCopy) {
    ASSERT_EQ(format_root(two_descriptor_blocks_root).result, no_error);
    const Ext3Layout layout = ext3_layout(two_descriptor_blocks_root);
    const std::string table = block_of(1) + block_of(2);
    for (uint64_t g = 0; g < 129; g++) {
        SCOPED_TRACE(g);
        const size_t at = g * 32;
        const bool copy = has_superblock_copy(g);
        const uint64_t bitmap = g * 32768 + (copy ? 3 : 0);
        EXPECT_EQ(u32_at(table, at), bitmap);
        EXPECT_EQ(u32_at(table, at + 4), bitmap + 1);
        EXPECT_EQ(u32_at(table, at + 8), bitmap + 2);
        // The expected free count is the group's size minus this: 98 - 34 = 64 for the short last
        // group and 32768 - 1064 = 31704 for group 0.
        const uint32_t used = g == 0 ? 1064 : copy ? 37 : 34;
        EXPECT_EQ(u16_at(table, at + 12), (g == 128 ? 98 : 32768) - used);
        EXPECT_EQ(u16_at(table, at + 14), g == 0 ? 501 : 512);
        EXPECT_EQ(u16_at(table, at + 16), g == 0 ? 2 : 0);
        EXPECT_TRUE(all_zero(table, at + 18, at + 32));
    }
    EXPECT_TRUE(all_zero(table, 129 * 32));
    for (uint64_t g = 1; g < 129; g++) {
        if (!has_superblock_copy(g)) continue;
        const uint64_t first = ext3_group(layout, g).first_block;
        // Unlike the superblock, the table carries no group number, so its copies must match byte
        // for byte.
        EXPECT_EQ(block_of(first + 1) + block_of(first + 2), table) << g;
    }
}

// A bitmap block always has 32768 bits, but a group has only 512 inodes and the last group may be
// short. The surplus bits must be set, or they would look like free space: group 6 of the 1 GiB
// disk has 32507 blocks, so bits 32507 to 32767 are set. Inode 1 is bit 0, so bits 0 to 10 stand
// for inodes 1 to 11.
TEST(FormatExt3, BitmapsMarkTheMetadataAndTheBitsBeyondTheGroup) {
    using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
    const struct {
        uint64_t sectors, block_bitmap, inode_bitmap;
        Runs blocks_in_use, inodes_in_use;
    } cases[] = {
        {gib_root, 2, 3, {{0, 1063}}, {{0, 11}, {512, 32768}}},
        {gib_root, 32770, 32771, {{0, 36}}, {{512, 32768}}},
        {gib_root, 65536, 65537, {{0, 34}}, {{512, 32768}}},
        {gib_root, 196608, 196609, {{0, 34}, {32507, 32768}}, {{512, 32768}}},
        {smallest_root, 2, 3, {{0, 1063}, {18171, 32768}}, {{0, 11}, {512, 32768}}},
        {8632, 2, 3, {{0, 1063}, {1079, 32768}}, {{0, 11}, {512, 32768}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectors << " bitmap " << c.block_bitmap);
        ASSERT_EQ(format_root(c.sectors).result, no_error);
        EXPECT_EQ(runs_of_set_bits(block_of(c.block_bitmap)), c.blocks_in_use);
        EXPECT_EQ(runs_of_set_bits(block_of(c.inode_bitmap)), c.inodes_in_use);
    }
}

TEST(FormatExt3, GroupZerosInodeTableHoldsTheRootTheJournalAndLostFound) {
    ASSERT_EQ(format_root(gib_root).result, no_error);
    const std::string table = block_of(4);
    // The sector counts include the indirect block: the journal's size is 1024 * 4096 = 4194304
    // bytes, but it takes 1025 * 8 = 8200 sectors. The root has 3 links, from its own "." and ".."
    // and from the ".." of lost+found.
    const struct {
        uint32_t inode;
        uint16_t mode, links;
        uint32_t size, sectors;
        std::vector<uint32_t> pointers;
    } inodes[] = {
        {2, 0x41ED, 3, 4096, 8, {36}},
        {8, 0x8180, 1, 4194304, 8200, {38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50}},
        {11, 0x41C0, 2, 4096, 8, {37}},
    };
    std::string rest = table;
    for (const auto& i : inodes) {
        SCOPED_TRACE(i.inode);
        // Inodes are numbered from 1 and take 256 bytes, so 16 fit in a block, and inodes 2, 8 and
        // 11 all lie in the first table block.
        const std::string inode = table.substr((i.inode - 1) * 256, 256);
        EXPECT_EQ(u16_at(inode, 0), i.mode);
        EXPECT_EQ(u32_at(inode, 4), i.size);
        for (const size_t time : {8, 12, 16}) EXPECT_EQ(u32_at(inode, time), test_seconds);
        EXPECT_EQ(u16_at(inode, 26), i.links);
        EXPECT_EQ(u32_at(inode, 28), i.sectors);
        for (size_t p = 0; p < 15; p++) {
            EXPECT_EQ(u32_at(inode, 40 + 4 * p), p < i.pointers.size() ? i.pointers[p] : 0u)
                << "pointer " << p;
        }
        // Blanks the fields checked above, so a stray value anywhere else in the inode is caught.
        // The same is done to the table block, which proves its other inodes empty.
        std::string others = inode;
        others.replace(0, 2, 2, '\0');
        others.replace(4, 16, 16, '\0');
        others.replace(26, 6, 6, '\0');
        others.replace(40, 60, 60, '\0');
        EXPECT_TRUE(all_zero(others));
        rest.replace((i.inode - 1) * 256, 256, 256, '\0');
    }
    EXPECT_TRUE(all_zero(rest));
    // The remaining 31 inode table blocks must really be written with zeros; old data left there
    // could be read as inodes.
    for (uint64_t b = 5; b < 36; b++) {
        EXPECT_TRUE(block_written(b) && all_zero(block_of(b))) << b;
    }
    const std::string indirect = block_of(50);
    // Twelve journal blocks are reached by direct pointers, so 1024 - 12 = 1012 remain here, the
    // last one being 51 + 1011 = 1062. The unused pointers stay zero.
    for (uint32_t p = 0; p < 1024; p++) {
        EXPECT_EQ(u32_at(indirect, 4 * p), p < 1012 ? 51 + p : 0u) << p;
    }
}

TEST(FormatExt3, DirectoriesListDotDotDotAndLostFound) {
    ASSERT_EQ(format_root(gib_root).result, no_error);
    // The record lengths must add up to the whole block, so the last entry is stretched to its
    // end: 12 + 12 + 0x0FE8 = 4096. The root's ".." names the root itself, inode 2.
    const std::string root_entries("\x02\0\0\0\x0c\0\x01\x02.\0\0\0"
                                   "\x02\0\0\0\x0c\0\x02\x02..\0\0"
                                   "\x0b\0\0\0\xe8\x0f\x0a\x02lost+found\0\0",
                                   44);
    const std::string root = block_of(36);
    EXPECT_EQ(root.substr(0, 44), root_entries);
    EXPECT_TRUE(all_zero(root, 44));
    // Two entries fill this block: 12 + 0x0FF4 = 4096. Its ".." leads back to inode 2.
    const std::string lost_found_entries("\x0b\0\0\0\x0c\0\x01\x02.\0\0\0"
                                         "\x02\0\0\0\xf4\x0f\x02\x02..\0\0",
                                         24);
    const std::string lost_found = block_of(37);
    EXPECT_EQ(lost_found.substr(0, 24), lost_found_entries);
    EXPECT_TRUE(all_zero(lost_found, 24));
}

TEST(FormatExt3, TheJournalIsAnEmptyVersionTwoLogOwnedByTheFileSystemsUuid) {
    ASSERT_EQ(format_root(gib_root).result, no_error);
    const std::string jsb = block_of(38);
    const struct {
        // The zero at 0x1C, the start of the log, marks the journal as empty, so there is nothing
        // to replay on the first mount. The length at 0x10 counts this superblock too, and the log
        // itself begins at journal block 1.
        size_t offset;
        uint32_t value;
    } fields[] = {
        {0x00, 0xC03B3998}, {0x04, 4}, {0x08, 0}, {0x0C, 4096}, {0x10, 1024},
        {0x14, 1},          {0x18, 1}, {0x1C, 0}, {0x40, 1},
    };
    std::string rest = jsb;
    for (const auto& f : fields) {
        EXPECT_EQ(u32_be_at(jsb, f.offset), f.value) << std::hex << f.offset;
        rest.replace(f.offset, 4, 4, '\0');
    }
    EXPECT_EQ(jsb.substr(0x30, 16), uuid_text());
    EXPECT_EQ(jsb.substr(0x100, 16), uuid_text());
    rest.replace(0x30, 16, 16, '\0');
    rest.replace(0x100, 16, 16, '\0');
    EXPECT_TRUE(all_zero(rest));
    for (uint32_t j = 1; j < 1024; j++) {
        // Steps over the indirect block at 50: journal block 11 is block 49, journal block 12 is
        // block 51.
        const uint64_t b = j < 12 ? 38 + j : 39 + j;
        EXPECT_TRUE(block_written(b) && all_zero(block_of(b))) << "journal block " << j;
    }
}

TEST(FormatExt3, ThePartitionsFirstSectorOnlyShiftsTheWrites) {
    ASSERT_EQ(format_root(smallest_root, 0).result, no_error);
    // A copy, because the next format_root() resets the fake kernel and its disk.
    const FakeDisk at_zero = disk();
    ASSERT_EQ(format_root(smallest_root, root_first_sector).result, no_error);
    // Must stop the test on a mismatch, since the loop below indexes both logs by the same
    // position.
    ASSERT_EQ(disk().write_order.size(), at_zero.write_order.size());
    for (size_t i = 0; i < at_zero.write_order.size(); i++) {
        EXPECT_EQ(disk().write_order[i], at_zero.write_order[i] + root_first_sector);
    }
    for (const auto& [sector, bytes] : at_zero.data) {
        EXPECT_EQ(sector_of(disk(), sector + root_first_sector), bytes) << sector;
    }
}

// ---- Failures ------------------------------------------------------------------------------

TEST(FormatExt3, RefusesSizesBeyondTheLayoutBeforeWritingAnything) {
    // In the last case the subtraction makes the disk size computed in format_root() exactly the
    // largest 64-bit value instead of wrapping round to a small one.
    const struct {
        uint64_t sectors;
        ErrorKind kind;
    } cases[] = {
        {0, ErrorKind::NoSpaceLeft},
        {8631, ErrorKind::NoSpaceLeft},
        {largest_root + 8, ErrorKind::TooLarge},
        {largest_root + 8 + 8 * 97 + 7, ErrorKind::TooLarge},
        {std::numeric_limits<uint64_t>::max() - root_first_sector - 33, ErrorKind::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectors);
        const Formatted f = format_root(c.sectors);
        EXPECT_EQ(f.result, c.kind);
        // Counts calls, not successes, so even an attempted write that failed would be noticed.
        EXPECT_EQ(fake_calls(KernelCall::disk_write_sector), 0);
        EXPECT_EQ(f.target.written, 0u);
    }
}

TEST(FormatExt3, StopsAtTheFirstFailedWriteWithItsKind) {
    // The first sector, inside the first block, the first of group 6, the first inode
    // table block again, the journal, the indirect block and the last superblock copy.
    const struct {
        // Positions follow the write order of the 1 GiB disk, in sectors from 1. The tables take
        // 238 blocks, so 238 * 8 + 1 is the second write of block 4, and 242 * 8 + 3 is the third
        // sector of journal block 1. The indirect block comes after 238 + 1027 blocks. Writes
        // 10185 and 10192 are the first and last sectors of the final block.
        int nth;
        ErrorKind kind;
    } cases[] = {
        {1, ErrorKind::IoError},
        {5, ErrorKind::ReadOnlyFileSystem},
        {6 * 34 * 8 + 1, ErrorKind::IoError},
        {238 * 8 + 1, ErrorKind::NoSpaceLeft},
        {242 * 8 + 3, ErrorKind::IoError},
        {(238 + 1027) * 8 + 1, ErrorKind::IoError},
        {10185, ErrorKind::IoError},
        {10192, ErrorKind::IoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nth);
        // Set up by hand instead of through format_root(), whose own reset would come after the
        // failure is armed.
        fake_kernel_reset();
        add_disk("disk0", root_first_sector + gib_root + 33);
        TargetDisk target = target_on_disk_zero();
        fake_fail(KernelCall::disk_write_sector, c.nth, c.kind);
        EXPECT_EQ(format_ext3(target, root_first_sector, gib_root, test_uuid, test_seconds),
                  c.kind);
        // The failed write is counted as a call but not as written, and no further call may follow
        // it: for nth = 5 there are 4 sectors written and 5 calls.
        EXPECT_EQ(target.written, uint64_t(c.nth - 1));
        EXPECT_EQ(disk().write_order.size(), size_t(c.nth - 1));
        EXPECT_EQ(fake_calls(KernelCall::disk_write_sector), c.nth);
    }
}

} // namespace
