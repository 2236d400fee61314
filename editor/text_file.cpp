// Loading reads the size first and the whole file in one block; saving encodes the whole
// text into one block and hands it to the kernel in one write before the commit.
#include "editor/text_file.h"

#include "editor/room.h"
#include "editor/utf8.h"
#include "runtime/kernel.h"

namespace {

constexpr uint32_t line_feed = 10;

bool room_for_bytes(uint64_t count) {
    HeapNeed need;
    heap_need_add(need, count, 1);
    return has_room(need);
}

// The bytes with every invalid subpart replaced by U+FFFD; valid bytes are given back as
// they are, without a copy.
Result<Vector<uint8_t>> with_replacements(Vector<uint8_t> bytes) {
    // Most files are valid throughout; the runtime's check scans them eight bytes at a time.
    if (utf8_prefix(bytes.data, bytes.length).length == bytes.length) return bytes;
    size_t replaced_length = 0;
    bool any_invalid = false;
    for (size_t i = 0; i < bytes.length;) {
        const Decoded d = decode_utf8(bytes.data + i, bytes.length - i);
        any_invalid |= !d.valid;
        replaced_length += d.valid ? d.length : utf8_length(replacement_character);
        i += d.length;
    }
    if (!any_invalid) return bytes;
    Vector<uint8_t> text;
    if (!room_for_bytes(replaced_length)) {
        vector_free(bytes);
        return ErrorKind::OutOfMemory;
    }
    heap_grow(text, replaced_length);
    uint8_t* out = text.data;
    for (size_t i = 0; i < bytes.length;) {
        const Decoded d = decode_utf8(bytes.data + i, bytes.length - i);
        out = encode_utf8(d.code_point, out);
        i += d.length;
    }
    text.length = replaced_length;
    vector_free(bytes);
    return text;
}

// ---------------------------------------------------------------------------------------
// Load and save

// Reads the whole file behind the handle into `bytes`, refusing it when it is too large.
ErrorKind read_whole(uint64_t handle, Vector<uint8_t>& bytes) {
    const Result<uint64_t> size = kernel::file_size(handle);
    if (!size.ok()) return size.error;
    if (size.value > MAX_FILE_SIZE) return ErrorKind::TooLarge;
    if (size.value == 0) return no_error;
    if (!room_for_bytes(size.value)) return ErrorKind::OutOfMemory;
    heap_grow(bytes, size.value);
    uint64_t done = 0;
    while (done < size.value) {
        const Result<uint64_t> got = kernel::read(handle, bytes.data + done, size.value - done);
        if (!got.ok()) return got.error;
        if (got.value == 0) break; // the file is shorter than it was a moment ago
        done += got.value < size.value - done ? got.value : size.value - done;
    }
    bytes.length = done;
    return no_error;
}

// The file is encoded piece by piece through a fixed buffer, so saving needs no memory of
// the heap: a text that filled the arena can still be saved.
constexpr size_t save_piece_bytes = 65536;
uint8_t save_piece[save_piece_bytes];

// Puts the bytes out through the handle; false when the kernel refuses them.
struct PieceWriter {
    uint64_t handle;
    size_t length;
    ErrorKind error;
};

void flush(PieceWriter& w) {
    if (w.length == 0 || w.error != no_error) return;
    const Result<uint64_t> written = kernel::write(w.handle, save_piece, w.length);
    if (!written.ok()) w.error = written.error;
    w.length = 0;
}

void put_code_point(PieceWriter& w, uint32_t c) {
    if (save_piece_bytes - w.length < 4) flush(w);
    w.length = static_cast<size_t>(encode_utf8(c, save_piece + w.length) - save_piece);
}

// The file as it is written: each line's UTF-8, with a line feed after every line but the
// last, and after the last one too when the text ends with one.
ErrorKind write_text(uint64_t handle, const Buffer& buffer) {
    PieceWriter w = {handle, 0, no_error};
    for (uint64_t row = 0; row < buffer.lines.length && w.error == no_error; row++) {
        for (const uint32_t c : line_points(buffer, row)) put_code_point(w, c);
        if (row + 1 < buffer.lines.length || buffer.ends_with_newline) {
            put_code_point(w, line_feed);
        }
    }
    flush(w);
    return w.error;
}

// Everything is written before the commit; a failure abandons the write, which leaves the
// file that was there before untouched.
ErrorKind write_committed(Text path, const Buffer& buffer) {
    const Result<uint64_t> opened = kernel::open(path, OpenMode::Write);
    if (!opened.ok()) return opened.error;
    const ErrorKind error = write_text(opened.value, buffer);
    if (error != no_error) {
        // The write's error is the one to report; an abandoning close changes nothing.
        (void)kernel::close(opened.value, Commit::Abandon);
        return error;
    }
    const Result<uint64_t> committed = kernel::close(opened.value, Commit::Keep);
    return committed.ok() ? no_error : committed.error;
}

} // namespace

Result<Vector<uint8_t>> load_file(Text path) {
    const Result<uint64_t> opened = kernel::open(path, OpenMode::Read);
    if (opened.error == ErrorKind::NotFound) return Vector<uint8_t>{}; // a new file
    if (!opened.ok()) return opened.error;
    Vector<uint8_t> bytes;
    const ErrorKind error = read_whole(opened.value, bytes);
    // Nothing was written through the handle, so its close has nothing to report.
    (void)kernel::close(opened.value, Commit::Abandon);
    if (error != no_error) {
        vector_free(bytes);
        return error;
    }
    return with_replacements(bytes);
}

ErrorKind save_buffer(const Buffer& buffer) {
    return write_committed(buffer_path(buffer), buffer);
}

ErrorKind save_buffer_to(const Buffer& buffer, Text path) {
    return write_committed(path, buffer);
}
