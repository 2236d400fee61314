// Release versions: reading a tree's "/system/version.txt", parsing its text into four
// numbers, and the ordering fetch mode applies before it installs a release.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/text.h"

inline constexpr size_t version_file_bytes = 64;
inline constexpr Text version_file_path = "/system/version.txt";
// What messages and the added-list header show for a tree without a readable version.
inline constexpr Text unknown_version = "(unknown)";

// Compared field by field in declaration order.
struct Version {
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
    uint32_t build; // the number after the first "-", 0 without one or for "-dirty"
};

// True and the numbers for "major.minor.patch" followed by nothing, "-dirty", or "-" and
// a build number that may be followed by "-" and anything; false for any other text.
bool parse_version(Text text, Version& version);
// Negative, zero or positive as a is older than, equal to or newer than b.
int compare_versions(const Version& a, const Version& b);

enum class VersionOrder : uint8_t { Accepted, InstalledUnknown, OfferedNotAVersion, Older };
VersionOrder check_version_order(Text offered, Text installed);
// The refusal text of an order other than Accepted (empty for Accepted).
Text version_order_reason(VersionOrder order);

// The trimmed text of prefix + "/system/version.txt", kept in `buffer`, or
// "(unknown)" when the file cannot be read (missing, over 64 bytes, any error) or is blank.
Text read_version(Text prefix, uint8_t (&buffer)[version_file_bytes]);

// Fetch mode's gate: the fetched version file, as read, against the installed version
// text. On a refusal it prints error line ("fetched version"; reason) and gives false.
bool check_offered_version(Text fetched_version_file, Text installed);
