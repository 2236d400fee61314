// Error kinds: the kernel's numbering, and the one message of each kind.
#include "runtime/error.h"

#include "runtime/count_of.h"

namespace {

constexpr Text messages[] = {
    "invalid argument",
    "not found",
    "not a directory",
    "is a directory",
    "too large",
    "invalid path",
    "I/O error",
    "file system corrupt",
    "not supported on this machine",
    "read-only file system",
    "already exists",
    "invalid name (1 to 64 characters, none of \" * / : < > ? \\ |)",
    "no space left",
    "directory not empty",
    "disk in use (something on it is mounted)",
    "connection refused",
    "connection reset by the peer",
    "timed out",
    "no network (no card, or no address from DHCP yet)",
    "all connections in use",
    "not a program",
    "out of memory",
    "not permitted for this user",
    "incomplete or malformed HTTP answer",
    "unknown error",
};
static_assert(count_of(messages) == error_kind_count);

// The kernel numbers the kinds it can return from -1 (InvalidArgument) to -23
// (NotPermitted); every other number in the error range is unknown to the programs.
constexpr int64_t last_known_error = -23;
constexpr int64_t first_error = -4095;

} // namespace

ErrorKind error_from_result(int64_t result) {
    if (result >= 0 || result < first_error) return no_error;
    if (result < last_known_error) return ErrorKind::UnknownError;
    return static_cast<ErrorKind>(-result - 1);
}

Text error_message(ErrorKind kind) {
    const auto index = static_cast<uint8_t>(kind);
    if (index >= error_kind_count) return messages[static_cast<uint8_t>(ErrorKind::UnknownError)];
    return messages[index];
}
