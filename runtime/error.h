// The one error currency of every program: an ErrorKind in the kernel's numbering, each
// with its fixed message, and Result<T> for operations that give a value or a kind.
#pragma once

#include <stdint.h>

#include "runtime/count_of.h"
#include "runtime/text.h"

enum class ErrorKind : uint8_t {
    InvalidArgument,
    NotFound,
    NotADirectory,
    IsADirectory,
    TooLarge,
    InvalidPath,
    IoError,
    FileSystemCorrupt,
    NotSupported,
    ReadOnlyFileSystem,
    AlreadyExists,
    InvalidName,
    NoSpaceLeft,
    DirectoryNotEmpty,
    DiskInUse,
    ConnectionRefused,
    ConnectionReset,
    TimedOut,
    NoNetwork,
    AllConnectionsInUse,
    NotAProgram,
    OutOfMemory,
    NotPermitted,
    BadHttpAnswer,
    UnknownError,
};
inline constexpr uint8_t error_kind_count = count_through(ErrorKind::UnknownError);
// The byte value that stands for "no error"; no kind uses it.
inline constexpr ErrorKind no_error = static_cast<ErrorKind>(255);

// A kernel call result: [-4095, -1] is a failure, anything else a value.
ErrorKind error_from_result(int64_t result);
Text error_message(ErrorKind kind);

template <typename T>
struct [[nodiscard]] Result {
    T value{};
    ErrorKind error = no_error;

    constexpr Result(T v) : value(v) {}
    constexpr Result(ErrorKind kind) : error(kind) {}
    constexpr bool ok() const { return error == no_error; }
};

// The kernel result as a value or the kind it reports.
inline Result<uint64_t> kernel_result(int64_t result) {
    const ErrorKind kind = error_from_result(result);
    if (kind != no_error) return kind;
    return static_cast<uint64_t>(result);
}

// Evaluates a Result<T> or an ErrorKind and returns its kind from the enclosing function
// when it failed; a Result gives its value.
#define TRY(expr)                                                                                  \
    ({                                                                                             \
        auto try_result_ = (expr);                                                                 \
        if (!try_ok_(try_result_)) return try_error_(try_result_);                                 \
        try_value_(try_result_);                                                                   \
    })

template <typename T>
constexpr bool try_ok_(const Result<T>& r) {
    return r.ok();
}
constexpr bool try_ok_(ErrorKind kind) {
    return kind == no_error;
}
template <typename T>
constexpr ErrorKind try_error_(const Result<T>& r) {
    return r.error;
}
constexpr ErrorKind try_error_(ErrorKind kind) {
    return kind;
}
template <typename T>
constexpr T try_value_(const Result<T>& r) {
    return r.value;
}
constexpr ErrorKind try_value_(ErrorKind kind) {
    return kind;
}
