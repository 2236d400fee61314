// The clocks: the time-stamp counter and the real-time clock.
#include <time.h>
#include <x86intrin.h>

#include "platform/host/calls.h"

namespace host {

// The top bit is dropped so that no counter value can read as an error number.
int64_t clock_ticks() {
    return static_cast<int64_t>(__rdtsc() & INT64_MAX);
}

int64_t clock_seconds() {
    timespec now{};
    (void)clock_gettime(CLOCK_REALTIME, &now); // CLOCK_REALTIME always exists
    return now.tv_sec;
}

} // namespace host
