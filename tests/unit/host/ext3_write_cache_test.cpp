// The ext3 mount's write cache by itself, on an image file: every read sees the newest
// bytes of each block, whether they are cached, on the image or both, and what reaches the
// image once the cache is written out is the newest bytes too. A plain array of blocks is
// the reference.
#include "platform/host/ext3_write_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t block_size = 4096;
constexpr size_t image_blocks = 2600; // more than twice the cache's 1024 blocks

struct WriteCacheTest : ::testing::Test {
    std::string image;
    io_channel channel = nullptr;
    std::vector<std::string> expected; // the newest bytes of every block

    void SetUp() override {
        char pattern[] = "/tmp/halvex-cache-test-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        image = pattern;
        // The image starts with every block stamped with its number, so a block that comes
        // from the wrong place shows.
        for (size_t block = 0; block < image_blocks; block++) {
            expected.push_back(stamp(block, "image"));
        }
        const std::string all = join(0, image_blocks);
        ASSERT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
        ::close(fd);
        ASSERT_EQ(host::write_cache_io_manager()->open(image.c_str(), IO_FLAG_RW, &channel), 0);
        ASSERT_EQ(io_channel_set_blksize(channel, block_size), 0);
    }

    void TearDown() override {
        if (channel != nullptr) (void)io_channel_close(channel);
        unlink(image.c_str());
    }

    static std::string stamp(size_t block, const std::string& what) {
        std::string bytes = what + " " + std::to_string(block) + " ";
        while (bytes.size() < block_size) bytes += bytes;
        bytes.resize(block_size);
        return bytes;
    }

    std::string join(size_t first, size_t count) const {
        std::string bytes;
        for (size_t block = first; block < first + count; block++) bytes += expected[block];
        return bytes;
    }

    void write_blocks(size_t first, size_t count, const std::string& what) {
        std::string bytes;
        for (size_t block = first; block < first + count; block++) {
            expected[block] = stamp(block, what);
            bytes += expected[block];
        }
        ASSERT_EQ(io_channel_write_blk64(channel, first, static_cast<int>(count), bytes.data()), 0);
    }

    // The blocks read through the cache, compared with the reference block by block.
    void expect_read(size_t first, size_t count, const std::string& context) {
        std::string bytes(count * block_size, '\0');
        ASSERT_EQ(io_channel_read_blk64(channel, first, static_cast<int>(count), bytes.data()), 0);
        for (size_t k = 0; k < count; k++) {
            ASSERT_TRUE(bytes.compare(k * block_size, block_size, expected[first + k]) == 0)
                << context << ": block " << first + k << " of a read of " << count << " from "
                << first << " reads "
                << bytes.substr(k * block_size,
                                bytes.find(' ', bytes.find(' ', k * block_size) + 1) -
                                    k * block_size);
        }
    }

    // The image file itself, after the cache is written out and closed.
    void expect_image(const std::string& context) {
        ASSERT_EQ(io_channel_close(channel), 0);
        channel = nullptr;
        std::ifstream in(image, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string bytes = content.str();
        ASSERT_EQ(bytes.size(), image_blocks * block_size);
        for (size_t block = 0; block < image_blocks; block++) {
            ASSERT_TRUE(bytes.compare(block * block_size, block_size, expected[block]) == 0)
                << context << ": block " << block << " on the image";
        }
    }
};

// One read that crosses cached and uncached blocks, in runs of both, starting and ending
// on either.
TEST_F(WriteCacheTest, AReadOfManyBlocksTakesEachCachedBlockFromTheCache) {
    write_blocks(3, 1, "cached");
    write_blocks(5, 2, "cached");
    write_blocks(9, 1, "cached");
    expect_read(0, 12, "from an image block to an image block");
    expect_read(3, 7, "from a cached block to a cached block");
    expect_read(5, 1, "one cached block");
    expect_read(4, 1, "one image block between cached ones");
    write_blocks(4, 1, "later"); // now 3 to 6 are cached, the slots out of block order
    expect_read(2, 6, "across blocks cached out of order");
    expect_image("after the reads");
}

// A write of at least the cache's size goes straight to the image; older cached bytes of
// its blocks must never land over it afterwards, nor be read in its place.
TEST_F(WriteCacheTest, AWriteLargerThanTheCacheIsNeverOverwrittenByOlderCachedBytes) {
    for (const size_t count : {size_t{1024}, size_t{1500}}) {
        SCOPED_TRACE(count);
        write_blocks(100, 3, "old");
        write_blocks(100 + count - 1, 1, "old");
        write_blocks(50, 1, "outside");
        write_blocks(98, count + 4, "large " + std::to_string(count));
        expect_read(96, 8, "the start of the large write");
        expect_read(96 + count, 8, "the end of the large write");
        write_blocks(101, 1, "newer");
        expect_read(99, 4, "a block written again after the large write");
    }
    expect_image("after the large writes");
}

// Writes and reads of every size in a fixed random order, with the cache filling up and
// being written out part-way: every read and the final image agree with the reference.
TEST_F(WriteCacheTest, RandomWritesAndReadsAgreeWithAPlainArrayOfBlocks) {
    std::mt19937 random(26);
    const size_t counts[] = {1, 1, 2, 3, 8, 31, 200, 1023, 1024, 1200};
    for (int step = 0; step < 400; step++) {
        const size_t count = counts[random() % std::size(counts)];
        const size_t first = random() % (image_blocks - count);
        if (random() % 3 == 0) {
            expect_read(first, count, "step " + std::to_string(step));
        } else {
            write_blocks(first, count, "step " + std::to_string(step));
        }
        if (random() % 50 == 0) ASSERT_EQ(host::settle_write_cache(channel), 0);
        if (HasFatalFailure()) return;
    }
    expect_read(0, image_blocks, "the whole image");
    expect_image("at the end");
}

} // namespace
