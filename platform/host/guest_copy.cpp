// Guest copies: ranges that wrap around the address space are refused before the memory
// interface sees them.
#include "platform/host/guest_copy.h"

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
