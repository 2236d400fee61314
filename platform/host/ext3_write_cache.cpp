// The write-back block cache of a mounted ext3 image (ext3_write_cache.h). Reads see the
// newest bytes of a block whether it is cached or not; every other operation of the image's
// channel writes the cache out first and then goes to the channel below unchanged.
#include "platform/host/ext3_write_cache.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace host {

namespace {

// 4 MiB of 4 KiB blocks: a run of a file's data reaches the image in writes of about that.
constexpr size_t cache_blocks = 1024;

struct WriteCache {
    io_channel lower = nullptr;
    int image_fd = -1;         // only to start the disk's write-back
    uint64_t offset_bytes = 0; // where the file system starts in the image
    std::vector<char> slots;   // cache_blocks blocks of the channel's block size
    std::unordered_map<unsigned long long, size_t> slot_of; // block number -> slot
    size_t used = 0;
    std::vector<char> staging; // a run whose blocks are not in neighbouring slots
};

WriteCache& cache_of(io_channel channel) {
    return *static_cast<WriteCache*>(channel->private_data);
}

size_t block_bytes(io_channel channel) {
    return static_cast<size_t>(channel->block_size);
}

// The disk starts writing what was just put into the page cache; the fsync when the file
// system is closed then has only the rest to wait for. A hint: its failure changes nothing.
void start_write_back(const WriteCache& cache, unsigned long long first, unsigned long long end,
                      size_t block_size) {
    if (cache.image_fd < 0) return;
    (void)sync_file_range(cache.image_fd,
                          static_cast<off_t>(cache.offset_bytes + first * block_size),
                          static_cast<off_t>((end - first) * block_size), SYNC_FILE_RANGE_WRITE);
}

// Every cached block to the channel below, each run of neighbouring blocks in one write.
errcode_t write_cached(io_channel channel) {
    WriteCache& cache = cache_of(channel);
    if (cache.slot_of.empty()) {
        cache.used = 0;
        return 0;
    }
    std::vector<std::pair<unsigned long long, size_t>> blocks(cache.slot_of.begin(),
                                                              cache.slot_of.end());
    std::sort(blocks.begin(), blocks.end());
    const size_t size = block_bytes(channel);
    errcode_t first_failure = 0;
    for (size_t i = 0; i < blocks.size();) {
        size_t end = i + 1;
        bool in_slot_order = true;
        for (; end < blocks.size() && blocks[end].first == blocks[end - 1].first + 1; end++) {
            in_slot_order = in_slot_order && blocks[end].second == blocks[end - 1].second + 1;
        }
        const char* bytes = &cache.slots[blocks[i].second * size];
        if (!in_slot_order) {
            cache.staging.resize((end - i) * size);
            for (size_t k = i; k < end; k++) {
                memcpy(&cache.staging[(k - i) * size], &cache.slots[blocks[k].second * size], size);
            }
            bytes = cache.staging.data();
        }
        const errcode_t code =
            io_channel_write_blk64(cache.lower, blocks[i].first, static_cast<int>(end - i), bytes);
        if (first_failure == 0) first_failure = code;
        i = end;
    }
    start_write_back(cache, blocks.front().first, blocks.back().first + 1, size);
    cache.slot_of.clear();
    cache.used = 0;
    return first_failure;
}

errcode_t cache_write(io_channel channel, unsigned long long block, int count, const void* data) {
    WriteCache& cache = cache_of(channel);
    // A byte count (negative) or a write as large as the cache goes straight down, after
    // whatever older bytes of the same blocks the cache holds.
    if (count < 0 || static_cast<size_t>(count) >= cache_blocks) {
        if (const errcode_t code = write_cached(channel)) return code;
        return io_channel_write_blk64(cache.lower, block, count, data);
    }
    const size_t size = block_bytes(channel);
    cache.slots.resize(cache_blocks * size);
    for (int k = 0; k < count; k++) {
        auto found = cache.slot_of.find(block + k);
        if (found == cache.slot_of.end()) {
            if (cache.used == cache_blocks) {
                if (const errcode_t code = write_cached(channel)) return code;
            }
            found = cache.slot_of.emplace(block + k, cache.used++).first;
        }
        memcpy(&cache.slots[found->second * size], static_cast<const char*>(data) + k * size, size);
    }
    return 0;
}

errcode_t cache_read(io_channel channel, unsigned long long block, int count, void* data) {
    WriteCache& cache = cache_of(channel);
    if (cache.slot_of.empty()) return io_channel_read_blk64(cache.lower, block, count, data);
    if (count < 0) {
        if (const errcode_t code = write_cached(channel)) return code;
        return io_channel_read_blk64(cache.lower, block, count, data);
    }
    const size_t size = block_bytes(channel);
    char* out = static_cast<char*>(data);
    for (int k = 0; k < count;) {
        if (const auto found = cache.slot_of.find(block + k); found != cache.slot_of.end()) {
            memcpy(out + k * size, &cache.slots[found->second * size], size);
            k++;
            continue;
        }
        int end = k + 1;
        while (end < count && cache.slot_of.count(block + end) == 0) end++;
        if (const errcode_t code =
                io_channel_read_blk64(cache.lower, block + k, end - k, out + k * size)) {
            return code;
        }
        k = end;
    }
    return 0;
}

errcode_t cache_read32(io_channel channel, unsigned long block, int count, void* data) {
    return cache_read(channel, block, count, data);
}

errcode_t cache_write32(io_channel channel, unsigned long block, int count, const void* data) {
    return cache_write(channel, block, count, data);
}

errcode_t cache_set_blksize(io_channel channel, int block_size) {
    if (const errcode_t code = write_cached(channel)) return code;
    if (const errcode_t code = io_channel_set_blksize(cache_of(channel).lower, block_size)) {
        return code;
    }
    channel->block_size = block_size;
    return 0;
}

errcode_t cache_flush(io_channel channel) {
    const errcode_t written = write_cached(channel);
    const errcode_t flushed = io_channel_flush(cache_of(channel).lower);
    return written != 0 ? written : flushed;
}

errcode_t cache_write_byte(io_channel channel, unsigned long offset, int count, const void* data) {
    if (const errcode_t code = write_cached(channel)) return code;
    return io_channel_write_byte(cache_of(channel).lower, offset, count, data);
}

errcode_t cache_set_option(io_channel channel, const char* option, const char* argument) {
    WriteCache& cache = cache_of(channel);
    if (std::string_view(option) == "offset" && argument != nullptr) {
        cache.offset_bytes = strtoull(argument, nullptr, 0);
    }
    if (cache.lower->manager->set_option == nullptr) return EXT2_ET_INVALID_ARGUMENT;
    return cache.lower->manager->set_option(cache.lower, option, argument);
}

errcode_t cache_get_stats(io_channel channel, io_stats* stats) {
    io_channel lower = cache_of(channel).lower;
    if (lower->manager->get_stats == nullptr) return EXT2_ET_UNIMPLEMENTED;
    return lower->manager->get_stats(lower, stats);
}

errcode_t cache_discard(io_channel channel, unsigned long long block, unsigned long long count) {
    if (const errcode_t code = write_cached(channel)) return code;
    return io_channel_discard(cache_of(channel).lower, block, count);
}

errcode_t cache_zeroout(io_channel channel, unsigned long long block, unsigned long long count) {
    if (const errcode_t code = write_cached(channel)) return code;
    return io_channel_zeroout(cache_of(channel).lower, block, count);
}

errcode_t cache_readahead(io_channel channel, unsigned long long block, unsigned long long count) {
    io_channel lower = cache_of(channel).lower;
    if (lower->manager->cache_readahead == nullptr) return EXT2_ET_OP_NOT_SUPPORTED;
    return lower->manager->cache_readahead(lower, block, count);
}

errcode_t cache_close(io_channel channel) {
    if (--channel->refcount > 0) return 0;
    WriteCache* cache = &cache_of(channel);
    const errcode_t written = write_cached(channel);
    const errcode_t closed = io_channel_close(cache->lower);
    if (cache->image_fd >= 0) (void)::close(cache->image_fd); // read-only, for hints only
    delete cache;
    ext2fs_free_mem(&channel->name);
    ext2fs_free_mem(&channel);
    return written != 0 ? written : closed;
}

errcode_t cache_open(const char* name, int flags, io_channel* channel);

struct_io_manager manager = {
    .magic = EXT2_ET_MAGIC_IO_MANAGER,
    .name = "halvex write cache",
    .open = cache_open,
    .close = cache_close,
    .set_blksize = cache_set_blksize,
    .read_blk = cache_read32,
    .write_blk = cache_write32,
    .flush = cache_flush,
    .write_byte = cache_write_byte,
    .set_option = cache_set_option,
    .get_stats = cache_get_stats,
    .read_blk64 = cache_read,
    .write_blk64 = cache_write,
    .discard = cache_discard,
    .cache_readahead = cache_readahead,
    .zeroout = cache_zeroout,
    .reserved = {},
};

errcode_t cache_open(const char* name, int flags, io_channel* channel) {
    io_channel lower = nullptr;
    if (const errcode_t code = unix_io_manager->open(name, flags, &lower)) return code;
    // The unix channel's own few-block cache stays off: a write of more than a few blocks
    // goes past it without dropping its clean copies of those blocks, so a later small read
    // would give the bytes from before the write. This cache is the only one.
    if (const errcode_t code = io_channel_set_options(lower, "cache=off")) {
        (void)io_channel_close(lower); // nothing was written through it
        return code;
    }
    io_channel opened = nullptr;
    if (const errcode_t code = ext2fs_get_memzero(sizeof *opened, &opened)) {
        (void)io_channel_close(lower); // nothing was written through it
        return code;
    }
    const size_t name_bytes = strlen(name) + 1;
    if (const errcode_t code = ext2fs_get_mem(name_bytes, &opened->name)) {
        ext2fs_free_mem(&opened);
        (void)io_channel_close(lower); // nothing was written through it
        return code;
    }
    memcpy(opened->name, name, name_bytes);
    auto* cache = new WriteCache;
    cache->lower = lower;
    cache->image_fd = ::open(name, O_RDONLY | O_CLOEXEC); // without it, no write-back hints
    opened->magic = EXT2_ET_MAGIC_IO_CHANNEL;
    opened->manager = &manager;
    opened->block_size = lower->block_size;
    opened->refcount = 1;
    opened->flags = lower->flags;
    opened->align = lower->align;
    opened->private_data = cache;
    *channel = opened;
    return 0;
}

} // namespace

io_manager write_cache_io_manager() {
    return &manager;
}

errcode_t settle_write_cache(io_channel channel) {
    return write_cached(channel);
}

} // namespace host
