// The journal superblock of an empty JBD2 log: nothing to replay (start 0), the next
// transaction 1, and the file system's UUID as its only user.
#include "installer/journal.h"

#include "runtime/byte_order.h"

namespace {

constexpr uint32_t uuid_bytes = 16;
// The log proper begins right after the superblock block.
constexpr uint32_t first_log_block = 1;
constexpr uint32_t first_transaction = 1;
constexpr uint32_t empty_log_start = 0;
constexpr uint32_t one_user = 1;

void store_field(uint8_t* block, size_t offset, uint32_t value) {
    store32_be(block + offset, value);
}

} // namespace

void build_journal_superblock(uint8_t block[ext3_block_bytes], const uint8_t uuid[16]) {
    __builtin_memset(block, 0, ext3_block_bytes);
    store_field(block, offsetof(JournalSuperblock, magic), journal_magic);
    store_field(block, offsetof(JournalSuperblock, block_type), journal_superblock_v2);
    store_field(block, offsetof(JournalSuperblock, block_size), ext3_block_bytes);
    store_field(block, offsetof(JournalSuperblock, total_blocks), journal_blocks);
    store_field(block, offsetof(JournalSuperblock, first_log_block), first_log_block);
    store_field(block, offsetof(JournalSuperblock, first_transaction), first_transaction);
    store_field(block, offsetof(JournalSuperblock, log_start), empty_log_start);
    __builtin_memcpy(block + offsetof(JournalSuperblock, uuid), uuid, uuid_bytes);
    store_field(block, offsetof(JournalSuperblock, user_count), one_user);
    __builtin_memcpy(block + offsetof(JournalSuperblock, users), uuid, uuid_bytes);
}
