// Version strings: the numeric part, the build number of the rest, the order between two
// versions, and the file that holds a tree's version.
#include "updater/version.h"

#include <limits>

#include "runtime/count_of.h"
#include "runtime/kernel.h"
#include "updater/error_line.h"
#include "updater/strict_number.h"

namespace {

constexpr size_t version_path_bytes = 256;
constexpr size_t version_number_count = 3; // major, minor, patch
// Values above this fail to parse, which keeps the narrowing cast in parse_version_number
// lossless.
constexpr uint64_t version_number_max = std::numeric_limits<uint32_t>::max();

static constexpr Text version_order_reasons[] = {
    "",
    "the installed version is unknown",
    "the offered version isn't one",
    "older than the installed one",
};
static_assert(count_of(version_order_reasons) == count_through(VersionOrder::Older));

bool is_numeric_part_byte(uint8_t c) {
    return (c >= '0' && c <= '9') || c == '.';
}

bool parse_version_number(Text text, uint32_t& number) {
    uint64_t value;
    if (!parse_strict_unsigned(text, version_number_max, value)) return false;
    number = static_cast<uint32_t>(value);
    return true;
}

// The build number of the text after "major.minor.patch".
bool parse_build(Text rest, uint32_t& build) {
    // Text without a build number counts as build 0, so "1.4.2" and "1.4.2-dirty" compare as
    // equal.
    build = 0;
    if (rest.empty() || text_equal(rest, "-dirty")) return true;
    if (!starts_with(rest, "-")) return false;
    const Text after = text_slice(rest, 1);
    // Only the digits up to the next "-" count: "-12-gabc" gives "12-gabc", then "12", so build is
    // 12. A non-number there, as in "-beta", rejects the whole version.
    return parse_version_number(text_slice(after, 0, find_byte(after, '-')), build);
}

} // namespace

bool parse_version(Text text, Version& version) {
    // The scan ends at the first byte that is neither digit nor dot: "1.4.2-7-gabc" splits into
    // "1.4.2" and "-7-gabc".
    size_t numeric_length = 0;
    while (numeric_length < text.length && is_numeric_part_byte(text.byte(numeric_length))) {
        numeric_length++;
    }
    // One field more than needed, so that a fourth number shows up as a fourth field.
    Text numbers[version_number_count + 1];
    if (split_fields(text_slice(text, 0, numeric_length), '.', numbers, version_number_count + 1) !=
        version_number_count) {
        return false;
    }
    // Filled separately so that the caller's version stays unchanged when a later part fails to
    // parse.
    Version parsed;
    if (!parse_version_number(numbers[0], parsed.major) ||
        !parse_version_number(numbers[1], parsed.minor) ||
        !parse_version_number(numbers[2], parsed.patch) ||
        !parse_build(text_slice(text, numeric_length), parsed.build)) {
        return false;
    }
    version = parsed;
    return true;
}

int compare_versions(const Version& a, const Version& b) {
    const uint32_t left[] = {a.major, a.minor, a.patch, a.build};
    const uint32_t right[] = {b.major, b.minor, b.patch, b.build};
    for (size_t i = 0; i < count_of(left); i++) {
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

VersionOrder check_version_order(Text offered, Text installed) {
    Version offered_version;
    Version installed_version;
    const bool offered_parses = parse_version(offered, offered_version);
    // Tested before the offered text, so InstalledUnknown wins when neither parses. The
    // "(unknown)" fallback of read_version ends up here too.
    if (!parse_version(installed, installed_version)) return VersionOrder::InstalledUnknown;
    if (!offered_parses) return VersionOrder::OfferedNotAVersion;
    // Only a strictly older offer is turned down; an equal version is accepted.
    if (compare_versions(offered_version, installed_version) < 0) return VersionOrder::Older;
    return VersionOrder::Accepted;
}

Text version_order_reason(VersionOrder order) {
    return version_order_reasons[static_cast<size_t>(order)];
}

Text read_version(Text prefix, uint8_t (&buffer)[version_file_bytes]) {
    char path[version_path_bytes];
    const Result<uint64_t> read = kernel::read_file(
        join_into(path, sizeof path, {prefix, version_file_path}), buffer, version_file_bytes);
    if (!read.ok()) return unknown_version;
    // The result points into the caller's buffer, which must outlive it. Only the first read.value
    // bytes hold file content.
    const Text version = trim_white_space(utf8_prefix(buffer, read.value));
    return version.empty() ? unknown_version : version;
}

bool check_offered_version(Text fetched_version_file, Text installed) {
    // Without trimming, a final newline would reach parse_build as the rest and make a valid
    // version fail.
    const Text offered = trim_white_space(utf8_prefix(fetched_version_file));
    const VersionOrder order = check_version_order(offered, installed);
    if (order == VersionOrder::Accepted) return true;
    print_error_line("fetched version", version_order_reason(order));
    return false;
}
