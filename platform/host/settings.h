// The host kernel's settings as values, so that tests can set them without an
// environment: host_kernel_start reads them from HALVEX_ROOT, HALVEX_FAULT, HALVEX_DISKS
// and HALVEX_TRACE.
#pragma once

#include <string>

struct HostSettings {
    const char* root = nullptr;       // the Halvex root "/"; null: paths are used as given
    const char* faults = nullptr;     // HALVEX_FAULT's format; null or empty: no faults
    const char* disks = nullptr;      // HALVEX_DISKS's format; null or empty: no disks
    const char* time_scale = nullptr; // HALVEX_TIME_SCALE (tests only); null or empty: 1
    const char* trace = nullptr;      // HALVEX_TRACE: the operation log's file; null or empty: none
};

// Puts the settings in force and starts afresh: open handles abandoned, fault counts at
// zero. Returns "" or what is wrong (the root cannot be opened as a directory, a malformed
// fault or disk setting, an image that cannot be opened). The console is not touched.
std::string host_kernel_configure(const HostSettings& settings);
