// File copy through one static 64 KiB buffer. The destination is committed only after
// the last byte was written, so a failure never replaces what was there before.
#include "runtime/copy.h"

#include "runtime/kernel.h"

namespace {

uint8_t copy_buffer[copy_buffer_bytes];

// Abandons the destination and closes the source; the kind is the copy's result.
ErrorKind abandon(uint64_t source, uint64_t destination, ErrorKind kind) {
    (void)kernel::close(destination, Commit::Abandon); // the copy has failed already
    (void)kernel::close(source, Commit::Abandon);      // a read handle has nothing to lose
    return kind;
}

} // namespace

ErrorKind copy_file_with(Text source_path, Text destination_path, uint8_t* buffer,
                         size_t capacity) {
    const uint64_t source = TRY(kernel::open(source_path, OpenMode::Read));
    const Result<uint64_t> destination = kernel::open(destination_path, OpenMode::Write);
    if (!destination.ok()) {
        (void)kernel::close(source, Commit::Abandon); // only the open failure matters
        return destination.error;
    }
    for (;;) {
        const Result<uint64_t> got = kernel::read(source, buffer, capacity);
        if (!got.ok()) return abandon(source, destination.value, got.error);
        if (got.value == 0) break;
        const Result<uint64_t> put = kernel::write(destination.value, buffer, got.value);
        if (!put.ok()) return abandon(source, destination.value, put.error);
    }
    const Result<uint64_t> committed = kernel::close(destination.value, Commit::Keep);
    (void)kernel::close(source, Commit::Abandon); // the copy is complete either way
    return committed.ok() ? no_error : committed.error;
}

ErrorKind copy_file(Text source, Text destination) {
    return copy_file_with(source, destination, copy_buffer, copy_buffer_bytes);
}
