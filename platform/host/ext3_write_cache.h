// A write-back block cache between libext2fs and the image file. libext2fs writes a file's
// data one block at a time (and each new block twice: zeros when it is allocated, then its
// content); the cache keeps the newest bytes of every block written until it is settled,
// and then writes each run of neighbouring blocks with one call, so the image receives the
// same bytes in far fewer, larger writes.
#pragma once

#include <ext2fs/ext2fs.h>

namespace host {

// The I/O manager to hand to ext2fs_open2: the image's own (unix) channel below a cache.
io_manager write_cache_io_manager();

// Writes every cached block to the image and starts the disk's write-back of them: 0, or
// the libext2fs code of the first write that failed. Mounted-file calls settle before they
// answer, so a failed write is reported by the call whose data it was.
errcode_t settle_write_cache(io_channel channel);

} // namespace host
