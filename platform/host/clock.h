// HALVEX_TIME_SCALE (tests only): time runs N times faster for the program, so that a
// bound of minutes can be tested in a second. clock_seconds advances N seconds for each
// real one, counted from the start, and every wait with a time-out (net_receive) waits a
// real N-th of it, at least 1 ms. Unset, empty or 1: real time.
#pragma once

#include <stdint.h>
#include <string>
#include <string_view>

namespace host {

// "" or what is wrong with the setting (a whole number from 1 to 1000000).
std::string set_time_scale(std::string_view setting);

// A program's time-out in ms as the host really waits it.
uint64_t scaled_wait_ms(uint64_t timeout_ms);

} // namespace host
