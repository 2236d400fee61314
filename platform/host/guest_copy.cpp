// Guest copies: ranges that wrap around the address space are refused before the memory
// interface sees them.
#include "platform/host/guest_copy.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/errors.h"

namespace host {

namespace {

bool range_wraps(uint64_t address, uint64_t length) {
    // The unsigned sum wraps modulo 2^64: address 0xFFFFFFFFFFFFFFF0 with length 0x20 gives 0x10,
    // below the address, so it is refused. A length of 0 never wraps.
    return address + length < address;
}

} // namespace

int64_t copy_text_in(GuestMemory& memory, uint64_t address, uint64_t length, size_t max_bytes,
                     ErrorKind too_long, std::string& out) {
    // Checked before the resize, so a huge length from the program never becomes an allocation.
    if (length > max_bytes) return failure(too_long);
    if (range_wraps(address, length)) return failure(ErrorKind::InvalidArgument);
    out.resize(length);
    // By now `out` has its new size, so after a failure its contents are not the program's text.
    if (!memory.read(address, out.data(), length)) return failure(ErrorKind::InvalidArgument);
    return 0;
}

int64_t copy_out(GuestMemory& memory, uint64_t address, const void* bytes, size_t length) {
    if (range_wraps(address, length)) return failure(ErrorKind::InvalidArgument);
    if (!memory.write(address, bytes, length)) return failure(ErrorKind::InvalidArgument);
    return 0;
}

int64_t copy_answer_out(GuestMemory& memory, uint64_t address, uint64_t capacity,
                        std::string_view answer) {
    if (answer.size() > capacity) return failure(ErrorKind::TooLarge);
    HOST_TRY(copy_out(memory, address, answer.data(), answer.size()));
    return static_cast<int64_t>(answer.size());
}

// The lines of a listing that fit into `capacity` bytes, whole.
static size_t whole_lines_within(const std::string& listing, uint64_t capacity) {
    if (listing.size() <= capacity) return listing.size();
    // The search starts at capacity - 1 so that the newline itself fits too: "ab\ncd\n" with
    // capacity 5 finds index 2 and gives 3 bytes. Capacity 0 is handled apart because 0 - 1 would
    // wrap and search the whole listing.
    const size_t last_line_end = capacity == 0 ? listing.npos : listing.rfind('\n', capacity - 1);
    return last_line_end == listing.npos ? 0 : last_line_end + 1;
}

int64_t copy_listing_out(GuestMemory& memory, uint64_t address, uint64_t capacity,
                         const std::string& listing) {
    const size_t fitting = whole_lines_within(listing, capacity);
    // Copied before the size is judged, so the program has the whole lines that fit even when the
    // result is TooLarge.
    HOST_TRY(copy_out(memory, address, listing.data(), fitting));
    if (fitting < listing.size()) return failure(ErrorKind::TooLarge);
    return static_cast<int64_t>(fitting);
}

int64_t copy_in_to_file(GuestMemory& memory, uint64_t data, uint64_t length, int fd) {
    if (range_wraps(data, length)) return failure(ErrorKind::InvalidArgument);
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return errno_failure(errno);
    // Straight from the program's memory where it can be (GuestMemory::write_to_file).
    if (memory.write_to_file(fd, data, length, static_cast<uint64_t>(at)) != 0) {
        return errno_failure(errno); // EFAULT, an unreadable range, is InvalidArgument
    }
    if (lseek(fd, at + static_cast<off_t>(length), SEEK_SET) < 0) return errno_failure(errno);
    return 0;
}

int64_t copy_file_out(GuestMemory& memory, int fd, uint64_t address, uint64_t capacity) {
    uint64_t done = 0;
    while (done < capacity) {
        const size_t want = capacity - done < chunk_bytes ? capacity - done : chunk_bytes;
        if (range_wraps(address + done, want)) return failure(ErrorKind::InvalidArgument);
        const ssize_t got = memory.read_from_file(fd, address + done, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno_failure(errno); // EFAULT, an unwritable range, is InvalidArgument
        if (got == 0) break;
        done += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(done);
}

} // namespace host

int GuestMemory::write_to_file(int fd, uint64_t address, size_t length, uint64_t offset) {
    constexpr size_t chunk_bytes = 65536;
    static uint8_t chunk[chunk_bytes];
    for (size_t done = 0; done < length;) {
        const size_t n = length - done < chunk_bytes ? length - done : chunk_bytes;
        // Each chunk is read only when its turn comes, so an unreadable page fails the call after
        // earlier chunks have reached the file.
        if (!read(address + done, chunk, n)) {
            errno = EFAULT;
            return -1;
        }
        // pwrite may take fewer bytes than offered; `put` resumes within the chunk.
        for (size_t put = 0; put < n;) {
            const ssize_t w =
                ::pwrite(fd, chunk + put, n - put, static_cast<off_t>(offset + done + put));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return -1;
            put += static_cast<size_t>(w);
        }
        done += n;
    }
    return 0;
}

ssize_t GuestMemory::receive_from_socket(int fd, uint64_t address, size_t length, int flags) {
    constexpr size_t chunk_bytes = 65536;
    static uint8_t chunk[chunk_bytes];
    // One recv only, so a longer `length` still yields at most 65536 bytes.
    const ssize_t got = ::recv(fd, chunk, length < chunk_bytes ? length : chunk_bytes, flags);
    // Zero and negative answers skip the copy and return with recv's own errno.
    if (got > 0 && !write(address, chunk, static_cast<size_t>(got))) {
        errno = EFAULT; // the bytes are gone, as a kernel's copy to a bad buffer loses them
        return -1;
    }
    return got;
}

ssize_t GuestMemory::read_from_file(int fd, uint64_t address, size_t length) {
    constexpr size_t chunk_bytes = 65536;
    static uint8_t chunk[chunk_bytes];
    const ssize_t got = ::read(fd, chunk, length < chunk_bytes ? length : chunk_bytes);
    if (got > 0 && !write(address, chunk, static_cast<size_t>(got))) {
        errno = EFAULT;
        return -1;
    }
    return got;
}
