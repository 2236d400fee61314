// Kernel results of the host kernel: a value, or minus (kind + 1) for a failure. The one
// place where a Linux errno becomes an ErrorKind is kind_from_errno.
#pragma once

#include <stdint.h>

#include "runtime/error.h"

namespace host {

// The kernel result that reports `kind`; UnknownError (and BadHttpAnswer, which only the
// updater's HTTP client sets) report -24, the first number of the unknown range.
constexpr int64_t failure(ErrorKind kind) {
    if (kind >= ErrorKind::BadHttpAnswer) return -24;
    return -(static_cast<int64_t>(kind) + 1);
}

// Never no_error: an errno of 0 or one without a kind is UnknownError, so a failed host
// call can never come back as a success.
ErrorKind kind_from_errno(int error);

// An errno that reports `kind` (the first the table maps to it); for UnknownError one that
// no entry has.
int errno_of_kind(ErrorKind kind);

inline int64_t errno_failure(int error) {
    return failure(kind_from_errno(error));
}

} // namespace host

// Evaluates an int64_t kernel result and returns it from the enclosing function when it is
// a failure; otherwise gives the value.
#define HOST_TRY(expr)                                                                             \
    ({                                                                                             \
        const int64_t host_try_result_ = (expr);                                                   \
        if (host_try_result_ < 0) return host_try_result_;                                         \
        host_try_result_;                                                                          \
    })
