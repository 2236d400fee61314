// Writes the empty ext3 root: every group's bitmaps and zeroed inode table, then group 0's
// three inodes, two directories and journal, and the superblocks with their descriptor
// tables last, so that a run cut short leaves no superblock over half-made metadata.
#include "installer/ext3.h"

#include <stddef.h>

#include "installer/ext3_layout.h"
#include "installer/journal.h"
#include "runtime/byte_order.h"

namespace {

// ---------------------------------------------------------------------------------------
// On-disk records, as documentation of the offsets used (stored little-endian through the
// byte-order helpers, never through these structs).

struct Ext3Superblock {
    uint32_t inodes_count;          // 0x00: inodes in the file system
    uint32_t blocks_count;          // 0x04: blocks in the file system
    uint32_t reserved_blocks_count; // 0x08: blocks kept for the superuser
    uint32_t free_blocks_count;     // 0x0C
    uint32_t free_inodes_count;     // 0x10
    uint32_t first_data_block;      // 0x14: 0 with blocks above 1 KiB
    uint32_t log_block_size;        // 0x18: block bytes = 1024 << this
    uint32_t log_fragment_size;     // 0x1C: the same as the blocks
    uint32_t blocks_per_group;      // 0x20
    uint32_t fragments_per_group;   // 0x24
    uint32_t inodes_per_group;      // 0x28
    uint32_t mount_time;            // 0x2C: seconds since 1970
    uint32_t write_time;            // 0x30: seconds since 1970
    uint16_t mount_count;           // 0x34
    uint16_t max_mount_count;       // 0x36: 0xFFFF, never checked by count
    uint16_t magic;                 // 0x38: 0xEF53
    uint16_t state;                 // 0x3A: 1, cleanly unmounted
    uint16_t errors;                // 0x3C: 1, continue
    uint16_t minor_revision;        // 0x3E
    uint32_t last_check_time;       // 0x40: seconds since 1970
    uint32_t check_interval;        // 0x44: seconds, 0 for none
    uint32_t creator_os;            // 0x48
    uint32_t revision;              // 0x4C: 1, dynamic inode sizes
    uint16_t reserved_uid;          // 0x50
    uint16_t reserved_gid;          // 0x52
    uint32_t first_inode;           // 0x54: the first non-reserved inode
    uint16_t inode_size;            // 0x58: bytes
    uint16_t block_group_number;    // 0x5A: the group holding this copy
    uint32_t feature_compat;        // 0x5C
    uint32_t feature_incompat;      // 0x60
    uint32_t feature_ro_compat;     // 0x64
    uint8_t uuid[16];               // 0x68
    uint8_t volume_name[16];        // 0x78: zero-padded
    uint8_t last_mounted[64];       // 0x88
    uint32_t compression;           // 0xC8
    uint8_t prealloc_blocks;        // 0xCC
    uint8_t prealloc_dir_blocks;    // 0xCD
    uint16_t reserved_gdt_blocks;   // 0xCE: 0, the file system never grows
    uint8_t journal_uuid[16];       // 0xD0: zero for an internal journal
    uint32_t journal_inode;         // 0xE0
    uint32_t journal_device;        // 0xE4
    uint32_t last_orphan;           // 0xE8
    uint32_t hash_seed[4];          // 0xEC
    uint8_t default_hash_version;   // 0xFC
    uint8_t journal_backup_type;    // 0xFD
    uint16_t descriptor_size;       // 0xFE
    uint32_t default_mount_options; // 0x100
    uint32_t first_meta_group;      // 0x104
    uint32_t creation_time;         // 0x108: seconds since 1970
    uint8_t rest[1024 - 0x10C];     // 0x10C: zero
};
static_assert(offsetof(Ext3Superblock, free_inodes_count) == 0x10);
static_assert(offsetof(Ext3Superblock, write_time) == 0x30);
static_assert(offsetof(Ext3Superblock, magic) == 0x38);
static_assert(offsetof(Ext3Superblock, last_check_time) == 0x40);
static_assert(offsetof(Ext3Superblock, first_inode) == 0x54);
static_assert(offsetof(Ext3Superblock, block_group_number) == 0x5A);
static_assert(offsetof(Ext3Superblock, uuid) == 0x68);
static_assert(offsetof(Ext3Superblock, volume_name) == 0x78);
static_assert(offsetof(Ext3Superblock, reserved_gdt_blocks) == 0xCE);
static_assert(offsetof(Ext3Superblock, journal_inode) == 0xE0);
static_assert(offsetof(Ext3Superblock, creation_time) == 0x108);
static_assert(sizeof(Ext3Superblock) == 1024);

struct GroupDescriptor {
    uint32_t block_bitmap;      // 0: block number
    uint32_t inode_bitmap;      // 4: block number
    uint32_t inode_table;       // 8: block number of the first of 32
    uint16_t free_blocks_count; // 12
    uint16_t free_inodes_count; // 14
    uint16_t directories_count; // 16
    uint8_t reserved[14];       // 18: zero
};
static_assert(offsetof(GroupDescriptor, free_blocks_count) == 12);
static_assert(offsetof(GroupDescriptor, directories_count) == 16);
static_assert(sizeof(GroupDescriptor) == group_descriptor_bytes);

struct Inode {
    uint16_t mode;                   // 0: file type and permissions
    uint16_t uid;                    // 2
    uint32_t size;                   // 4: bytes
    uint32_t access_time;            // 8: seconds since 1970
    uint32_t change_time;            // 12
    uint32_t modification_time;      // 16
    uint32_t deletion_time;          // 20
    uint16_t gid;                    // 24
    uint16_t links_count;            // 26
    uint32_t sectors;                // 28: 512-byte units, indirect blocks included
    uint32_t flags;                  // 32
    uint32_t os_specific;            // 36
    uint32_t block[15];              // 40: 12 direct, then single, double, triple indirect
    uint8_t rest[inode_bytes - 100]; // 100: generation, ACL, extra size...: zero
};
static_assert(offsetof(Inode, links_count) == 26);
static_assert(offsetof(Inode, sectors) == 28);
static_assert(offsetof(Inode, block) == 40);
static_assert(sizeof(Inode) == inode_bytes);

struct DirectoryEntry {
    uint32_t inode;         // 0
    uint16_t record_length; // 4: bytes to the next entry
    uint8_t name_length;    // 6: bytes
    uint8_t file_type;      // 7: 2 for a directory
    char name[255];         // 8: name_length bytes, not terminated
};
static_assert(offsetof(DirectoryEntry, name) == 8);

// ---------------------------------------------------------------------------------------
// Values.

constexpr uint32_t superblock_offset_in_block_zero = 1024;
constexpr uint32_t superblock_bytes = sizeof(Ext3Superblock);
constexpr uint32_t log_block_size = 2; // 1024 << 2 = 4096
constexpr uint16_t ext3_magic = 0xEF53;
constexpr uint16_t state_clean = 1;
constexpr uint16_t errors_continue = 1;
constexpr uint16_t no_mount_count_check = 0xFFFF;
constexpr uint32_t revision_dynamic = 1;
constexpr uint32_t compat_has_journal = 0x4;
constexpr uint32_t incompat_file_type = 0x2;
constexpr uint32_t ro_compat_sparse_super = 0x1;
constexpr uint32_t ro_compat_large_file = 0x2;
constexpr uint8_t volume_name[] = {'h', 'a', 'l', 'v', 'e', 'x'};
constexpr uint32_t uuid_bytes = 16;

constexpr uint16_t mode_root = 0x41ED;       // directory, 0755
constexpr uint16_t mode_lost_found = 0x41C0; // directory, 0700
constexpr uint16_t mode_journal = 0x8180;    // regular file, 0600
constexpr uint8_t file_type_directory = 2;
// An entry is 8 bytes and its name padded to 4 bytes; the last one stretches to the block's
// end. "." and ".." take 12 bytes.
constexpr uint16_t dot_entry_bytes = 12;
constexpr uint32_t single_indirect_pointer = direct_block_pointers;
constexpr uint32_t bits_per_bitmap = ext3_block_bytes * 8;
static_assert(bits_per_bitmap == blocks_per_group);

struct InodeRecord {
    uint32_t number;
    uint16_t mode;
    uint32_t size_bytes;
    uint16_t links;
    uint32_t sectors; // data blocks and the indirect block, in 512-byte units
};
constexpr InodeRecord root_record = {root_inode, mode_root, ext3_block_bytes, 3, sectors_per_block};
constexpr InodeRecord lost_found_record = {lost_found_inode, mode_lost_found, ext3_block_bytes, 2,
                                           sectors_per_block};
constexpr uint32_t journal_bytes = journal_blocks * ext3_block_bytes;
constexpr InodeRecord journal_record = {journal_inode, mode_journal, journal_bytes, 1,
                                        (journal_blocks + 1) * sectors_per_block};

// What differs between runs: the UUID and the time stamp.
struct Ext3Stamp {
    const uint8_t* uuid;
    uint32_t seconds;
};

// Where the file system lies on the target.
struct Ext3Target {
    TargetDisk* disk;
    uint64_t first_sector;
};

uint8_t block_buffer[ext3_block_bytes];
const uint8_t zero_block[ext3_block_bytes] = {};

void zero(uint8_t* bytes, size_t length) {
    __builtin_memset(bytes, 0, length);
}

ErrorKind write_block(const Ext3Target& target, uint64_t block, const uint8_t* data) {
    const uint64_t first = target.first_sector + block * sectors_per_block;
    for (uint32_t i = 0; i < sectors_per_block; i++) {
        TRY(write_sector(*target.disk, first + i, data + i * sector_bytes));
    }
    return no_error;
}

// ---------------------------------------------------------------------------------------
// Bitmaps.

// Sets bits [from, to) of a bitmap, least significant bit first within each byte.
// Whole bytes are filled at once: the bitmaps of a large file system add up to gigabytes.
void set_bits(uint8_t* bitmap, uint32_t from, uint32_t to) {
    for (; from < to && from % 8 != 0; from++) bitmap[from / 8] |= uint8_t(1u << (from % 8));
    const uint32_t whole_end = to - to % 8;
    if (from < whole_end) {
        __builtin_memset(bitmap + from / 8, 0xFF, (whole_end - from) / 8);
        from = whole_end;
    }
    for (; from < to; from++) bitmap[from / 8] |= uint8_t(1u << (from % 8));
}

// The metadata at the group's start is in use, and so are the bits past a short last
// group's end, which name blocks that do not exist.
void build_block_bitmap(uint8_t* block, const Ext3Group& group) {
    zero(block, ext3_block_bytes);
    set_bits(block, 0, group.used_blocks);
    set_bits(block, group.blocks, bits_per_bitmap);
}

// Only 512 of the bitmap's bits name inodes; the rest are set as padding.
void build_inode_bitmap(uint8_t* block, uint64_t group) {
    zero(block, ext3_block_bytes);
    if (group == 0) set_bits(block, 0, reserved_inodes);
    set_bits(block, inodes_per_group, bits_per_bitmap);
}

// ---------------------------------------------------------------------------------------
// Superblock and group descriptors.

void store_superblock_counts(uint8_t* sb, const Ext3Layout& layout) {
    store32_le(sb + offsetof(Ext3Superblock, inodes_count), uint32_t(layout.inodes));
    store32_le(sb + offsetof(Ext3Superblock, blocks_count), uint32_t(layout.blocks));
    store32_le(sb + offsetof(Ext3Superblock, free_blocks_count), uint32_t(layout.free_blocks));
    store32_le(sb + offsetof(Ext3Superblock, free_inodes_count), uint32_t(layout.free_inodes));
    store32_le(sb + offsetof(Ext3Superblock, log_block_size), log_block_size);
    store32_le(sb + offsetof(Ext3Superblock, log_fragment_size), log_block_size);
    store32_le(sb + offsetof(Ext3Superblock, blocks_per_group), blocks_per_group);
    store32_le(sb + offsetof(Ext3Superblock, fragments_per_group), blocks_per_group);
    store32_le(sb + offsetof(Ext3Superblock, inodes_per_group), inodes_per_group);
}

void store_superblock_state(uint8_t* sb, uint32_t seconds) {
    store32_le(sb + offsetof(Ext3Superblock, write_time), seconds);
    store16_le(sb + offsetof(Ext3Superblock, max_mount_count), no_mount_count_check);
    store16_le(sb + offsetof(Ext3Superblock, magic), ext3_magic);
    store16_le(sb + offsetof(Ext3Superblock, state), state_clean);
    store16_le(sb + offsetof(Ext3Superblock, errors), errors_continue);
    store32_le(sb + offsetof(Ext3Superblock, last_check_time), seconds);
    store32_le(sb + offsetof(Ext3Superblock, revision), revision_dynamic);
    store32_le(sb + offsetof(Ext3Superblock, creation_time), seconds);
}

void store_superblock_features(uint8_t* sb, const uint8_t* uuid) {
    store32_le(sb + offsetof(Ext3Superblock, first_inode), first_free_inode);
    store16_le(sb + offsetof(Ext3Superblock, inode_size), inode_bytes);
    store32_le(sb + offsetof(Ext3Superblock, feature_compat), compat_has_journal);
    store32_le(sb + offsetof(Ext3Superblock, feature_incompat), incompat_file_type);
    store32_le(sb + offsetof(Ext3Superblock, feature_ro_compat),
               ro_compat_sparse_super | ro_compat_large_file);
    __builtin_memcpy(sb + offsetof(Ext3Superblock, uuid), uuid, uuid_bytes);
    __builtin_memcpy(sb + offsetof(Ext3Superblock, volume_name), volume_name, sizeof volume_name);
    store32_le(sb + offsetof(Ext3Superblock, journal_inode), journal_inode);
}

// The copy in group g; the field is 16 bits wide, so copies in groups past 65,535 (78,125
// and 117,649 on the largest file systems) carry the group number's low 16 bits.
void build_superblock(uint8_t* sb, const Ext3Layout& layout, const Ext3Stamp& stamp,
                      uint64_t group) {
    zero(sb, superblock_bytes);
    store_superblock_counts(sb, layout);
    store_superblock_state(sb, stamp.seconds);
    store_superblock_features(sb, stamp.uuid);
    store16_le(sb + offsetof(Ext3Superblock, block_group_number), uint16_t(group));
}

void store_descriptor(uint8_t* d, const Ext3Group& group) {
    store32_le(d + offsetof(GroupDescriptor, block_bitmap), uint32_t(group.block_bitmap));
    store32_le(d + offsetof(GroupDescriptor, inode_bitmap), uint32_t(group.inode_bitmap));
    store32_le(d + offsetof(GroupDescriptor, inode_table), uint32_t(group.inode_table));
    store16_le(d + offsetof(GroupDescriptor, free_blocks_count), uint16_t(group.free_blocks));
    store16_le(d + offsetof(GroupDescriptor, free_inodes_count), uint16_t(group.free_inodes));
    store16_le(d + offsetof(GroupDescriptor, directories_count), uint16_t(group.directories));
}

// Descriptor block `index` of the table: groups 128 x index on, unused descriptors zero.
void build_descriptor_block(uint8_t* block, const Ext3Layout& layout, uint64_t index) {
    zero(block, ext3_block_bytes);
    for (uint32_t i = 0; i < descriptors_per_block; i++) {
        const uint64_t group = index * descriptors_per_block + i;
        if (group >= layout.groups) break;
        store_descriptor(block + i * group_descriptor_bytes, ext3_group(layout, group));
    }
}

// ---------------------------------------------------------------------------------------
// Inodes and directories.

void store_inode(uint8_t* table_block, const InodeRecord& record, uint32_t seconds) {
    uint8_t* inode = table_block + (record.number - 1) * inode_bytes;
    store16_le(inode + offsetof(Inode, mode), record.mode);
    store32_le(inode + offsetof(Inode, size), record.size_bytes);
    store32_le(inode + offsetof(Inode, access_time), seconds);
    store32_le(inode + offsetof(Inode, change_time), seconds);
    store32_le(inode + offsetof(Inode, modification_time), seconds);
    store16_le(inode + offsetof(Inode, links_count), record.links);
    store32_le(inode + offsetof(Inode, sectors), record.sectors);
}

void store_block_pointer(uint8_t* table_block, uint32_t inode, uint32_t index, uint64_t block) {
    uint8_t* pointers = table_block + (inode - 1) * inode_bytes + offsetof(Inode, block);
    store32_le(pointers + index * 4, uint32_t(block));
}

// Inodes 2, 8 and 11 all lie in the first block of group 0's inode table.
void build_first_inode_block(uint8_t* block, const Ext3Layout& layout, uint32_t seconds) {
    static_assert(lost_found_inode * inode_bytes <= ext3_block_bytes);
    zero(block, ext3_block_bytes);
    store_inode(block, root_record, seconds);
    store_block_pointer(block, root_inode, 0, layout.root_directory_block);
    store_inode(block, journal_record, seconds);
    for (uint32_t j = 0; j < direct_block_pointers; j++) {
        store_block_pointer(block, journal_inode, j, journal_block(layout, j));
    }
    store_block_pointer(block, journal_inode, single_indirect_pointer,
                        layout.journal_indirect_block);
    store_inode(block, lost_found_record, seconds);
    store_block_pointer(block, lost_found_inode, 0, layout.lost_found_block);
}

// One entry at `offset`; returns the offset of the next.
uint32_t store_directory_entry(uint8_t* block, uint32_t offset, uint32_t inode,
                               uint16_t record_length, Text name) {
    uint8_t* entry = block + offset;
    store32_le(entry + offsetof(DirectoryEntry, inode), inode);
    store16_le(entry + offsetof(DirectoryEntry, record_length), record_length);
    entry[offsetof(DirectoryEntry, name_length)] = uint8_t(name.length);
    entry[offsetof(DirectoryEntry, file_type)] = file_type_directory;
    __builtin_memcpy(entry + offsetof(DirectoryEntry, name), name.data, name.length);
    return offset + record_length;
}

// ".", ".." and "lost+found".
void build_root_directory_block(uint8_t* block) {
    zero(block, ext3_block_bytes);
    uint32_t at = store_directory_entry(block, 0, root_inode, dot_entry_bytes, ".");
    at = store_directory_entry(block, at, root_inode, dot_entry_bytes, "..");
    store_directory_entry(block, at, lost_found_inode, uint16_t(ext3_block_bytes - at),
                          "lost+found");
}

// "." and "..", the root.
void build_lost_found_block(uint8_t* block) {
    zero(block, ext3_block_bytes);
    const uint32_t at = store_directory_entry(block, 0, lost_found_inode, dot_entry_bytes, ".");
    store_directory_entry(block, at, root_inode, uint16_t(ext3_block_bytes - at), "..");
}

// Journal blocks 12 to 1023, in order.
void build_journal_indirect_block(uint8_t* block, const Ext3Layout& layout) {
    zero(block, ext3_block_bytes);
    for (uint32_t j = direct_block_pointers; j < journal_blocks; j++) {
        store32_le(block + (j - direct_block_pointers) * 4, uint32_t(journal_block(layout, j)));
    }
}

// ---------------------------------------------------------------------------------------
// The writing steps, in their order.

ErrorKind write_group_tables(const Ext3Target& target, const Ext3Layout& layout) {
    for (uint64_t g = 0; g < layout.groups; g++) {
        const Ext3Group group = ext3_group(layout, g);
        build_block_bitmap(block_buffer, group);
        TRY(write_block(target, group.block_bitmap, block_buffer));
        build_inode_bitmap(block_buffer, g);
        TRY(write_block(target, group.inode_bitmap, block_buffer));
        for (uint32_t i = 0; i < inode_table_blocks; i++) {
            TRY(write_block(target, group.inode_table + i, zero_block));
        }
    }
    return no_error;
}

ErrorKind write_group_zero_contents(const Ext3Target& target, const Ext3Layout& layout,
                                    uint32_t seconds) {
    build_first_inode_block(block_buffer, layout, seconds);
    TRY(write_block(target, ext3_group(layout, 0).inode_table, block_buffer));
    build_root_directory_block(block_buffer);
    TRY(write_block(target, layout.root_directory_block, block_buffer));
    build_lost_found_block(block_buffer);
    TRY(write_block(target, layout.lost_found_block, block_buffer));
    return no_error;
}

ErrorKind write_journal(const Ext3Target& target, const Ext3Layout& layout, const uint8_t* uuid) {
    build_journal_superblock(block_buffer, uuid);
    TRY(write_block(target, journal_block(layout, 0), block_buffer));
    for (uint32_t j = 1; j < journal_blocks; j++) {
        TRY(write_block(target, journal_block(layout, j), zero_block));
    }
    build_journal_indirect_block(block_buffer, layout);
    TRY(write_block(target, layout.journal_indirect_block, block_buffer));
    return no_error;
}

ErrorKind write_superblock_copy(const Ext3Target& target, const Ext3Layout& layout,
                                const Ext3Stamp& stamp, uint64_t g) {
    const uint64_t first = g * blocks_per_group;
    zero(block_buffer, ext3_block_bytes);
    const uint32_t offset = g == 0 ? superblock_offset_in_block_zero : 0;
    build_superblock(block_buffer + offset, layout, stamp, g);
    TRY(write_block(target, first, block_buffer));
    for (uint64_t d = 0; d < layout.descriptor_blocks; d++) {
        build_descriptor_block(block_buffer, layout, d);
        TRY(write_block(target, first + 1 + d, block_buffer));
    }
    return no_error;
}

ErrorKind write_superblocks(const Ext3Target& target, const Ext3Layout& layout,
                            const Ext3Stamp& stamp) {
    for (uint64_t g = 0; g < layout.groups; g++) {
        if (has_superblock_copy(g)) TRY(write_superblock_copy(target, layout, stamp, g));
    }
    return no_error;
}

} // namespace

ErrorKind format_ext3(TargetDisk& target, uint64_t first_sector, uint64_t sectors,
                      const uint8_t uuid[16], uint32_t now_seconds) {
    const Ext3Layout layout = ext3_layout(sectors);
    TRY(ext3_layout_error(layout));
    const Ext3Target at = {&target, first_sector};
    const Ext3Stamp stamp = {uuid, now_seconds};
    TRY(write_group_tables(at, layout));
    TRY(write_group_zero_contents(at, layout, now_seconds));
    TRY(write_journal(at, layout, uuid));
    TRY(write_superblocks(at, layout, stamp));
    return no_error;
}
