// The clocks: the time-stamp counter and the real-time clock, and HALVEX_TIME_SCALE, the
// test setting that makes time pass faster for the program.
#include <stdlib.h>
#include <time.h>
#include <x86intrin.h>

#include <string>

#include "platform/host/calls.h"
#include "platform/host/clock.h"

namespace host {

namespace {

constexpr uint64_t time_scale_max = 1000000;

uint64_t scale = 1;
int64_t scale_start_seconds = 0;
int64_t scale_start_nanoseconds = 0;

timespec real_time() {
    timespec now{};
    (void)clock_gettime(CLOCK_REALTIME, &now); // CLOCK_REALTIME always exists
    return now;
}

} // namespace

std::string set_time_scale(std::string_view setting) {
    scale = 1;
    if (setting.empty()) return "";
    uint64_t value = 0;
    for (const char c : setting) {
        if (c < '0' || c > '9' || value > time_scale_max) return "'" + std::string(setting) + "'";
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value == 0 || value > time_scale_max || setting[0] == '0') {
        return "'" + std::string(setting) + "' (a whole number from 1 to 1000000)";
    }
    scale = value;
    const timespec now = real_time();
    scale_start_seconds = now.tv_sec;
    scale_start_nanoseconds = now.tv_nsec;
    return "";
}

uint64_t scaled_wait_ms(uint64_t timeout_ms) {
    if (scale == 1 || timeout_ms == 0) return timeout_ms;
    const uint64_t scaled = timeout_ms / scale;
    return scaled == 0 ? 1 : scaled;
}

// The top bit is dropped so that no counter value can read as an error number.
int64_t clock_ticks() {
    return static_cast<int64_t>(__rdtsc() & INT64_MAX);
}

int64_t clock_seconds() {
    const timespec now = real_time();
    if (scale == 1) return now.tv_sec;
    const int64_t elapsed_ns =
        (now.tv_sec - scale_start_seconds) * 1000000000 + (now.tv_nsec - scale_start_nanoseconds);
    return scale_start_seconds +
           static_cast<int64_t>(static_cast<__int128>(elapsed_ns) * scale / 1000000000);
}

} // namespace host
