// Loading reads the size first and the whole file in one block; saving encodes the text
// piece by piece through a fixed buffer and commits it after the last piece.
#include "editor/text_file.h"

#include "editor/message.h"
#include "editor/room.h"
#include "editor/utf8.h"
#include "runtime/kernel.h"

namespace {

constexpr uint32_t line_feed = 10;
constexpr uint8_t carriage_return = 13;
constexpr size_t stat_fields = 6; // kind, size, mtime, mode, uid, gid
constexpr uint64_t write_permission_bits = 0222;

bool room_for_bytes(uint64_t count) {
    HeapNeed need;
    heap_need_add(need, count, 1);
    return has_room(need);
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
    if (is_raw_byte(c)) {
        save_piece[w.length++] = static_cast<uint8_t>(c - raw_byte_base);
        return;
    }
    w.length = static_cast<size_t>(encode_utf8(c, save_piece + w.length) - save_piece);
}

uint64_t saved_length(uint32_t c) {
    return is_raw_byte(c) ? 1 : utf8_length(c);
}

uint64_t line_end_bytes(const Buffer& buffer) {
    return buffer.line_ends == LineEnds::CarriageReturnLineFeed ? 2 : 1;
}

// The file as it is written: each line's bytes, with a line end after every line but the
// last, and after the last one too when the text ends with one.
ErrorKind write_text(uint64_t handle, const Buffer& buffer) {
    PieceWriter w = {handle, 0, no_error};
    const bool crlf = buffer.line_ends == LineEnds::CarriageReturnLineFeed;
    for (uint64_t row = 0; row < buffer.lines.length && w.error == no_error; row++) {
        for (const uint32_t c : line_points(buffer, row)) put_code_point(w, c);
        if (row + 1 < buffer.lines.length || buffer.ends_with_newline) {
            if (crlf) put_code_point(w, carriage_return);
            put_code_point(w, line_feed);
        }
    }
    flush(w);
    return w.error;
}

bool parse_stamp(Text answer, FileStamp& stamp) {
    Text fields[stat_fields];
    if (split_fields(answer, ' ', fields, stat_fields) < 3) return false;
    stamp.link = text_equal(fields[0], "l");
    if (stamp.link) return true;
    return text_equal(fields[0], "f") && parse_decimal(fields[1], stamp.size) &&
           parse_decimal(fields[2], stamp.mtime);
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
    if (!committed.ok()) return committed.error;
    // A kernel may finish a commit after the close returns and answer its failure at the
    // next call on the path: the edit counts as saved only once the file is there.
    uint8_t answer[stat_bytes];
    return kernel::stat(path, answer, stat_bytes).error;
}

} // namespace

Result<LoadedFile> load_file(Text path) {
    // The stamp is taken first: a change made while the file is read then shows as a
    // change at the next save, never the other way round.
    LoadedFile file = {{}, file_stamp(path)};
    const Result<uint64_t> opened = kernel::open(path, OpenMode::Read);
    if (opened.error == ErrorKind::NotFound) return LoadedFile{}; // a new file
    if (!opened.ok()) return opened.error;
    const ErrorKind error = read_whole(opened.value, file.bytes);
    // Nothing was written through the handle, so its close has nothing to report.
    (void)kernel::close(opened.value, Commit::Abandon);
    if (error != no_error) {
        vector_free(file.bytes);
        return error;
    }
    return file;
}

FileStamp file_stamp(Text path) {
    uint8_t answer[stat_bytes];
    const Result<uint64_t> got = kernel::stat(path, answer, stat_bytes);
    FileStamp stamp;
    if (!got.ok()) return stamp;
    stamp.exists = parse_stamp(text_of(answer, got.value), stamp);
    return stamp;
}

bool is_read_only(Text path) {
    uint8_t answer[stat_bytes];
    const Result<uint64_t> got = kernel::stat(path, answer, stat_bytes);
    if (!got.ok()) return false;
    Text fields[stat_fields];
    if (split_fields(text_of(answer, got.value), ' ', fields, stat_fields) < 4) return false;
    uint64_t mode = 0;
    for (size_t i = 0; i < fields[3].length; i++) {
        const uint8_t digit = fields[3].byte(i);
        if (digit < '0' || digit > '7') return false;
        mode = mode * 8 + (digit - '0');
    }
    return (mode & write_permission_bits) == 0;
}

bool changed_on_disk(const Buffer& buffer) {
    const FileStamp now = file_stamp(buffer_path(buffer));
    const FileStamp& then = buffer.disk;
    // A file that was removed since is written again, as a new file would be; of a link's
    // file nothing can be known.
    if (!now.exists || now.link || then.link) return false;
    return !then.exists || now.size != then.size || now.mtime != then.mtime;
}

ErrorKind save_buffer_to(const Buffer& buffer, Text path) {
    return write_committed(path, buffer);
}

ErrorKind save_buffer(const Buffer& buffer) {
    return save_buffer_to(buffer, buffer_path(buffer));
}

uint64_t saved_bytes(const Buffer& buffer) {
    uint64_t bytes = 0;
    for (const Line* line : buffer.lines) {
        for (const uint32_t c : line->code_points) bytes += saved_length(c);
    }
    const uint64_t ends = buffer.lines.length - (buffer.ends_with_newline ? 0 : 1);
    return bytes + ends * line_end_bytes(buffer);
}

uint64_t text_saved_bytes(const Buffer& buffer, const uint32_t* text, size_t length) {
    uint64_t bytes = 0;
    for (size_t i = 0; i < length; i++) {
        bytes += text[i] == line_feed ? line_end_bytes(buffer) : saved_length(text[i]);
    }
    return bytes;
}

// Counting the bytes walks every code point, so it is done only when the quick bound (four
// bytes per code point, two per line end) does not settle it.
bool within_file_limit(const Buffer& buffer, uint64_t added) {
    if (added > MAX_FILE_SIZE) return false;
    uint64_t bound = 0;
    for (const Line* line : buffer.lines) bound += 4 * line->code_points.length + 2;
    if (bound + added <= MAX_FILE_SIZE) return true;
    return saved_bytes(buffer) + added <= MAX_FILE_SIZE;
}

bool has_file_room(Vector<uint8_t>& message, const Buffer& buffer, uint64_t added) {
    if (within_file_limit(buffer, added)) return true;
    set_message(message, {file_limit_message});
    return false;
}
