// The root file system's geometry: 4 KiB blocks in groups of 32,768, 512 inodes of 256
// bytes per group, sparse superblock copies, and a 4 MiB journal in group 0.
#include "installer/ext3_layout.h"

#include <limits>

namespace {

constexpr uint64_t copy_group_bases[] = {3, 5, 7};
constexpr uint64_t max_blocks = std::numeric_limits<uint32_t>::max();

// The inode count cannot overflow once the block count fits: at most 131,072 groups.
static_assert((max_blocks / blocks_per_group + 1) * inodes_per_group <=
              std::numeric_limits<uint32_t>::max());

uint64_t divide_up(uint64_t a, uint64_t b) {
    return (a + b - 1) / b;
}

bool is_power_of(uint64_t n, uint64_t base) {
    if (n < base) return false;
    while (n % base == 0) n /= base;
    return n == 1;
}

uint64_t count_copy_groups(uint64_t groups) {
    uint64_t count = groups < 2 ? groups : 2;
    for (const uint64_t base : copy_group_bases) {
        for (uint64_t power = base; power < groups; power *= base) count++;
    }
    return count;
}

uint64_t copy_overhead_blocks(uint64_t descriptor_blocks) {
    return 1 + descriptor_blocks;
}

// A short last group is dropped when it could not keep 64 blocks free beside its
// metadata; the partition's tail then stays unused.
bool last_group_too_short(const Ext3Layout& layout) {
    if (layout.groups < 2) return false;
    const uint64_t last = layout.groups - 1;
    const uint64_t blocks = layout.blocks - last * blocks_per_group;
    uint64_t need = group_metadata_blocks + last_group_spare_blocks;
    if (has_superblock_copy(last)) need += copy_overhead_blocks(layout.descriptor_blocks);
    return blocks < need;
}

uint64_t used_blocks(const Ext3Layout& layout) {
    return layout.groups * group_metadata_blocks +
           layout.copy_groups * copy_overhead_blocks(layout.descriptor_blocks) +
           group_zero_extra_blocks;
}

void place_group_zero_blocks(Ext3Layout& layout) {
    layout.root_directory_block =
        copy_overhead_blocks(layout.descriptor_blocks) + group_metadata_blocks;
    layout.lost_found_block = layout.root_directory_block + 1;
    layout.journal_first_block = layout.lost_found_block + 1;
    layout.journal_indirect_block = layout.journal_first_block + direct_block_pointers;
}

} // namespace

bool has_superblock_copy(uint64_t group) {
    if (group < 2) return true;
    for (const uint64_t base : copy_group_bases) {
        if (is_power_of(group, base)) return true;
    }
    return false;
}

Ext3Layout ext3_layout(uint64_t partition_sectors) {
    Ext3Layout layout{};
    layout.blocks = partition_sectors / sectors_per_block;
    layout.groups = divide_up(layout.blocks, blocks_per_group);
    layout.descriptor_blocks = divide_up(layout.groups, descriptors_per_block);
    if (last_group_too_short(layout)) {
        layout.groups--;
        layout.blocks = layout.groups * blocks_per_group;
        layout.descriptor_blocks = divide_up(layout.groups, descriptors_per_block);
    }
    layout.copy_groups = count_copy_groups(layout.groups);
    const uint64_t used = used_blocks(layout);
    layout.free_blocks = layout.blocks > used ? layout.blocks - used : 0;
    layout.inodes = layout.groups * inodes_per_group;
    layout.free_inodes = layout.inodes > reserved_inodes ? layout.inodes - reserved_inodes : 0;
    place_group_zero_blocks(layout);
    return layout;
}

// The size limit is tested first: on a partition far beyond it the descriptor table alone
// would overflow group 0, and "no space left" would tell the user the opposite of the truth.
ErrorKind ext3_layout_error(const Ext3Layout& layout) {
    if (layout.blocks > max_blocks) return ErrorKind::TooLarge;
    const uint64_t group_zero_blocks =
        layout.blocks < blocks_per_group ? layout.blocks : blocks_per_group;
    const uint64_t group_zero_need = copy_overhead_blocks(layout.descriptor_blocks) +
                                     group_metadata_blocks + group_zero_extra_blocks +
                                     group_zero_spare_blocks;
    if (group_zero_blocks < group_zero_need) return ErrorKind::NoSpaceLeft;
    return no_error;
}

Ext3Group ext3_group(const Ext3Layout& layout, uint64_t group) {
    Ext3Group g{};
    g.first_block = group * blocks_per_group;
    const bool last = group + 1 == layout.groups;
    g.blocks = last ? uint32_t(layout.blocks - g.first_block) : blocks_per_group;
    g.has_superblock = has_superblock_copy(group);
    const uint64_t base = g.has_superblock ? copy_overhead_blocks(layout.descriptor_blocks) : 0;
    g.block_bitmap = g.first_block + base;
    g.inode_bitmap = g.block_bitmap + 1;
    g.inode_table = g.block_bitmap + 2;
    g.used_blocks = uint32_t(base + group_metadata_blocks);
    if (group == 0) g.used_blocks += group_zero_extra_blocks;
    g.free_blocks = g.blocks - g.used_blocks;
    g.free_inodes = inodes_per_group - (group == 0 ? reserved_inodes : 0);
    g.directories = group == 0 ? 2 : 0;
    return g;
}

uint64_t journal_block(const Ext3Layout& layout, uint32_t j) {
    if (j < direct_block_pointers) return layout.journal_first_block + j;
    return layout.journal_indirect_block + 1 + (j - direct_block_pointers);
}
