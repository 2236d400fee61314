// Loading reads the size first and the whole file in one block; saving encodes the whole
// text into one block and hands it to the kernel in one write before the commit.
#include "editor/text_file.h"

#include "editor/utf8.h"
#include "runtime/kernel.h"

namespace {

constexpr uint32_t line_feed = 10;

// The bytes with every invalid subpart replaced by U+FFFD; valid bytes are given back as
// they are, without a copy.
Vector<uint8_t> with_replacements(Vector<uint8_t> bytes) {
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

// The file as it is written: each line's UTF-8, with a line feed after every line but the
// last, and after the last one too when the text ends with one.
Vector<uint8_t> encode_text(const Buffer& buffer) {
    uint64_t total = 0;
    for (const Line* line : buffer.lines) {
        for (const uint32_t c : line->code_points) total += utf8_length(c);
        total += 1;
    }
    if (!buffer.ends_with_newline) total -= 1;
    Vector<uint8_t> bytes;
    if (total == 0) return bytes;
    heap_grow(bytes, total);
    uint8_t* out = bytes.data;
    for (uint64_t row = 0; row < buffer.lines.length; row++) {
        for (const uint32_t c : line_points(buffer, row)) out = encode_utf8(c, out);
        if (row + 1 < buffer.lines.length || buffer.ends_with_newline) *out++ = line_feed;
    }
    bytes.length = total;
    return bytes;
}

// Everything is written before the commit; a failure abandons the write, which leaves the
// file that was there before untouched.
ErrorKind write_committed(Text path, const Vector<uint8_t>& bytes) {
    const Result<uint64_t> opened = kernel::open(path, OpenMode::Write);
    if (!opened.ok()) return opened.error;
    if (bytes.length != 0) {
        const Result<uint64_t> written = kernel::write(opened.value, bytes.data, bytes.length);
        if (!written.ok()) {
            // The write's error is the one to report; an abandoning close changes nothing.
            (void)kernel::close(opened.value, Commit::Abandon);
            return written.error;
        }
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
    Vector<uint8_t> bytes = encode_text(buffer);
    const ErrorKind error = write_committed(buffer_path(buffer), bytes);
    vector_free(bytes);
    return error;
}
