// Guest copies: ranges that wrap around the address space are refused before the memory
// interface sees them.
#include "platform/host/guest_copy.h"

#include <errno.h>
#include <unistd.h>

#include "platform/host/errors.h"

namespace host {

namespace {

bool range_wraps(uint64_t address, uint64_t length) {
    return address + length < address;
}

} // namespace

int64_t copy_text_in(GuestMemory& memory, uint64_t address, uint64_t length, size_t max_bytes,
                     ErrorKind too_long, std::string& out) {
    if (length > max_bytes) return failure(too_long);
    if (range_wraps(address, length)) return failure(ErrorKind::InvalidArgument);
    out.resize(length);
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

} // namespace host

int GuestMemory::write_to_file(int fd, uint64_t address, size_t length, uint64_t offset) {
    constexpr size_t chunk_bytes = 4096;
    uint8_t chunk[chunk_bytes];
    for (size_t done = 0; done < length;) {
        const size_t n = length - done < chunk_bytes ? length - done : chunk_bytes;
        if (!read(address + done, chunk, n)) {
            errno = EFAULT;
            return -1;
        }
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
