// Text files between disk and memory: a file is read whole, with the stamp that tells later
// whether another program changed it; a buffer is written whole, its bytes and line ends as
// they were read, and committed only when all of it was written.
#pragma once

#include <stdint.h>

#include "editor/buffer.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/text.h"

inline constexpr uint64_t MAX_FILE_SIZE = 1572864; // bytes: the largest file that loads

// A file as read: its bytes as they are (try_new_buffer decodes them) and its stamp. A
// missing file gives no bytes and a stamp that does not exist.
struct LoadedFile {
    Vector<uint8_t> bytes;
    FileStamp stamp;
};

// One over MAX_FILE_SIZE bytes is refused as TooLarge.
Result<LoadedFile> load_file(Text path);
// The file as the kernel's stat describes it now; a file that cannot be asked about does
// not exist.
FileStamp file_stamp(Text path);
// Whether the file or directory there exists and its mode lets nobody write it.
bool is_read_only(Text path);
// Whether the buffer's file is no longer what the buffer read or last wrote: another
// program wrote, made or replaced it since.
bool changed_on_disk(const Buffer& buffer);
// Writes the whole text to `path` (the buffer's own file or another one) and commits it
// only when all of it was written, so a failed save leaves the old file whole. The change
// counters and the stamp are the caller's.
[[nodiscard]] ErrorKind save_buffer_to(const Buffer& buffer, Text path);
[[nodiscard]] ErrorKind save_buffer(const Buffer& buffer);
// The bytes saving writes: raw-byte code points as their bytes, every other one as UTF-8,
// and each line end as the file had it.
uint64_t saved_bytes(const Buffer& buffer);

// Edits that would make the file larger than the editor can open again are refused with
// this message.
inline constexpr Text file_limit_message = "the file would be larger than 1.5 MiB";
// The bytes the code points take once saved in this buffer (each 10 a line end).
uint64_t text_saved_bytes(const Buffer& buffer, const uint32_t* text, size_t length);
// Whether the file stays within MAX_FILE_SIZE once `added` more bytes are saved with it.
bool within_file_limit(const Buffer& buffer, uint64_t added);

// The other room a command checks first: a text the editor could not open again is never
// made. Whether the file stays within MAX_FILE_SIZE once `added` more bytes are saved with
// it; if not, the message says so.
bool has_file_room(Vector<uint8_t>& message, const Buffer& buffer, uint64_t added);
