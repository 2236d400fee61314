// The root file system's internal JBD2 journal: an empty version-2 log whose superblock
// names the file system's UUID as its one user. Its integers are big-endian, unlike the
// rest of ext3.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "installer/ext3_layout.h"

// The JBD2 journal superblock, as documentation of the offsets used (stored big-endian,
// not through this struct).
struct JournalSuperblock {
    uint32_t magic;               // 0x00: 0xC03B3998
    uint32_t block_type;          // 0x04: 4, a version-2 superblock
    uint32_t sequence;            // 0x08: 0
    uint32_t block_size;          // 0x0C: bytes per journal block
    uint32_t total_blocks;        // 0x10: blocks in the journal, this one included
    uint32_t first_log_block;     // 0x14: the first block after this superblock
    uint32_t first_transaction;   // 0x18: the sequence number expected next
    uint32_t log_start;           // 0x1C: block of the log's start, 0 when empty
    uint32_t error_number;        // 0x20
    uint32_t feature_compat;      // 0x24
    uint32_t feature_incompat;    // 0x28
    uint32_t feature_ro_compat;   // 0x2C
    uint8_t uuid[16];             // 0x30: the file system's UUID
    uint32_t user_count;          // 0x40: file systems sharing the journal
    uint8_t unused[0x100 - 0x44]; // 0x44: dynamic superblock, limits, checksums: 0
    uint8_t users[16 * 48];       // 0x100: the users' UUIDs
};
static_assert(offsetof(JournalSuperblock, block_size) == 0x0C);
static_assert(offsetof(JournalSuperblock, log_start) == 0x1C);
static_assert(offsetof(JournalSuperblock, uuid) == 0x30);
static_assert(offsetof(JournalSuperblock, user_count) == 0x40);
static_assert(offsetof(JournalSuperblock, users) == 0x100);
static_assert(sizeof(JournalSuperblock) == 1024);

inline constexpr uint32_t journal_magic = 0xC03B3998;
inline constexpr uint32_t journal_superblock_v2 = 4;

// Journal block 0 for a journal of journal_blocks blocks: an empty log; the rest of the
// 4096-byte block zero.
void build_journal_superblock(uint8_t block[ext3_block_bytes], const uint8_t uuid[16]);
