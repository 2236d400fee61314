// The geometry of the root's ext3 file system, as pure arithmetic on the partition's size:
// block and group counts, where every group's metadata lies, the fixed blocks of group 0
// (directories and journal) and the free counts. Nothing here writes; ext3.cpp does.
#pragma once

#include <stdint.h>

#include "runtime/error.h"
#include "runtime/kernel.h"

inline constexpr uint32_t ext3_block_bytes = 4096;
inline constexpr uint32_t sectors_per_block = ext3_block_bytes / sector_bytes;
inline constexpr uint32_t blocks_per_group = 32768;
inline constexpr uint32_t inodes_per_group = 512;
inline constexpr uint32_t inode_bytes = 256;
inline constexpr uint32_t inode_table_blocks = inodes_per_group * inode_bytes / ext3_block_bytes;
inline constexpr uint32_t group_descriptor_bytes = 32;
inline constexpr uint32_t descriptors_per_block = ext3_block_bytes / group_descriptor_bytes;
// Block and inode bitmaps, then the inode table: what every group carries.
inline constexpr uint32_t group_metadata_blocks = 2 + inode_table_blocks;

// Inodes 1 to 11 are reserved; three of them are in use.
inline constexpr uint32_t root_inode = 2;
inline constexpr uint32_t journal_inode = 8;
inline constexpr uint32_t first_free_inode = 11;
inline constexpr uint32_t lost_found_inode = 11;
inline constexpr uint32_t reserved_inodes = 11;

inline constexpr uint32_t journal_blocks = 1024;
inline constexpr uint32_t direct_block_pointers = 12;
inline constexpr uint32_t pointers_per_block = ext3_block_bytes / 4;
// After group 0's inode table: the two directories, the journal and its indirect block.
inline constexpr uint32_t group_zero_extra_blocks = 2 + journal_blocks + 1;
// Group 0 must leave this many blocks beyond its metadata to be worth a file system.
inline constexpr uint32_t group_zero_spare_blocks = 16;
// A short last group is kept only when this many of its blocks would stay free.
inline constexpr uint32_t last_group_spare_blocks = 64;

static_assert(inode_table_blocks == 32);
static_assert(journal_blocks - direct_block_pointers <= pointers_per_block);

struct Ext3Layout {
    uint64_t blocks;            // blocks of 4096 bytes in the file system (may exceed 32 bits)
    uint64_t groups;            // block groups, the last one possibly short
    uint64_t descriptor_blocks; // blocks of the group descriptor table, 128 descriptors each
    uint64_t copy_groups;       // groups that carry a superblock and descriptor table
    uint64_t free_blocks;       // the groups' free blocks together (0 when it does not fit)
    uint64_t inodes;            // 512 per group
    uint64_t free_inodes;       // all but the 11 reserved ones
    // Group 0's fixed blocks, right after its inode table.
    uint64_t root_directory_block;
    uint64_t lost_found_block;
    uint64_t journal_first_block;    // journal blocks 0 to 11 from here
    uint64_t journal_indirect_block; // then the indirect block, then journal blocks 12 on
};

struct Ext3Group {
    uint64_t first_block;  // g x 32,768
    uint32_t blocks;       // 32,768, or what the partition leaves for the last group
    bool has_superblock;   // a superblock copy and descriptor table at the group's start
    uint64_t block_bitmap; // first_block + base, base being 1 + descriptor blocks or 0
    uint64_t inode_bitmap; // block_bitmap + 1
    uint64_t inode_table;  // block_bitmap + 2, 32 blocks
    uint32_t used_blocks;  // the metadata at the group's start (and group 0's extras)
    uint32_t free_blocks;  // blocks - used_blocks
    uint32_t free_inodes;  // 501 in group 0, 512 elsewhere
    uint32_t directories;  // 2 in group 0, 0 elsewhere
};

// Groups 0 and 1 and the powers of 3, 5 and 7 carry superblock copies (sparse superblocks).
bool has_superblock_copy(uint64_t group);

// The whole layout for a partition of that many 512-byte sectors. Defined for any size;
// ext3_layout_error says whether the file system can be made.
Ext3Layout ext3_layout(uint64_t partition_sectors);

// no_error, TooLarge when block numbers would not fit in 32 bits, or NoSpaceLeft when
// group 0 cannot hold its metadata, directories and journal with room to spare.
ErrorKind ext3_layout_error(const Ext3Layout& layout);

// Group g (below layout.groups) of a layout without error.
Ext3Group ext3_group(const Ext3Layout& layout, uint64_t group);

// The file system block that holds journal block j (0 to 1023).
uint64_t journal_block(const Ext3Layout& layout, uint32_t j);
