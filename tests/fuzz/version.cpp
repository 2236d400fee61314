// Fuzzes version parsing and ordering: a parsed version agrees with a plainly written
// reference parser and reads back from its formatted forms, and the order check answers
// exactly as the two parses and the comparison say it must.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "tests/fuzz/support/fuzz_check.h"
#include "updater/version.h"

namespace {

// Each input gives an offered and an installed version string. Both go through check_parse, which
// runs the parser under test beside reference_version and demands the same verdict and the same
// four fields. check_order then works out from those two results which VersionOrder is allowed and
// compares it with the real answer. The entry point finally checks that the gate on the raw file
// bytes agrees with the order check on the trimmed text.
constexpr uint64_t u32_max = std::numeric_limits<uint32_t>::max();

// Writes `version` only on success. Splits the leading run of digits and dots into exactly three
// fields, then reads the build number from whatever follows.
bool reference_version(const std::string& text, Version& version) {
    const size_t numeric = text.find_first_not_of("0123456789.");
    const std::string numbers = text.substr(0, numeric);
    const std::string rest = numeric == std::string::npos ? "" : text.substr(numeric);
    uint64_t fields[3];
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        const size_t dot = numbers.find('.', start);
        if (count == 3) return false;
        // For the last field `dot` is npos, and the huge count makes substr stop at the end of the
        // string.
        if (!reference_unsigned(numbers.substr(start, dot - start), u32_max, fields[count++])) {
            return false;
        }
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (count != 3) return false;
    uint64_t build = 0;
    // No suffix and "-dirty" both mean build 0.
    if (!rest.empty() && rest != "-dirty") {
        if (rest[0] != '-') return false;
        const size_t end = rest.find('-', 1);
        // The build runs up to the second dash: in "-45-g1" `end` is 3, so substr(1, 2) gives
        // "45". What follows that dash is not looked at.
        if (!reference_unsigned(rest.substr(1, end == std::string::npos ? end : end - 1), u32_max,
                                build)) {
            return false;
        }
    }
    version = {static_cast<uint32_t>(fields[0]), static_cast<uint32_t>(fields[1]),
               static_cast<uint32_t>(fields[2]), static_cast<uint32_t>(build)};
    return true;
}

bool same(const Version& a, const Version& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.build == b.build;
}

std::string formatted(const Version& v, const std::string& suffix) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) +
           suffix;
}

// Parses as the reference does; a version reads back from its written forms.
bool check_parse(const std::string& text, Version& version) {
    Version expected{};
    const bool ok = reference_version(text, expected);
    // Nonzero starting values show up a field the parser leaves unset, which could otherwise pass
    // for a parsed 0.
    version = {1, 2, 3, 4};
    FUZZ_CHECK(parse_version(txt(text), version) == ok);
    if (!ok) return false;
    FUZZ_CHECK(same(version, expected));
    const std::string build = "-" + std::to_string(version.build);
    // For build 0 the third form ends in "-dirty" and must read back as build 0; for other builds
    // it repeats the first form.
    for (const std::string& again : {formatted(version, build), formatted(version, build + "-g1"),
                                     formatted(version, version.build == 0 ? "-dirty" : build)}) {
        Version back{};
        FUZZ_CHECK(parse_version(txt(again), back) && same(back, version));
    }
    return true;
}

void check_order(const std::string& offered, const std::string& installed) {
    Version a{}, b{};
    const bool a_ok = check_parse(offered, a);
    const bool b_ok = check_parse(installed, b);
    const VersionOrder order = check_version_order(txt(offered), txt(installed));
    // The installed version is judged first, so when neither text parses the answer must be
    // InstalledUnknown.
    if (!b_ok) {
        FUZZ_CHECK(order == VersionOrder::InstalledUnknown);
    } else if (!a_ok) {
        FUZZ_CHECK(order == VersionOrder::OfferedNotAVersion);
    } else {
        FUZZ_CHECK(compare_versions(a, b) == -compare_versions(b, a));
        FUZZ_CHECK((compare_versions(a, a)) == 0);
        // Equal versions compare as 0, so they are not Older and the next check leaves only
        // Accepted.
        FUZZ_CHECK((order == VersionOrder::Older) == (compare_versions(a, b) < 0));
        FUZZ_CHECK(order == VersionOrder::Older || order == VersionOrder::Accepted);
    }
    FUZZ_CHECK(version_order_reason(order).empty() == (order == VersionOrder::Accepted));
}

} // namespace

// Input: the offered version file, a "\n", then the installed version text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    const std::string offered = input.substr(0, split);
    // Without a newline the installed text is empty and the whole input is the offered one.
    // Further newlines stay in the installed text.
    const std::string installed = split == std::string::npos ? "" : input.substr(split + 1);
    check_order(offered, installed);
    // The driver's gate trims the valid UTF-8 prefix of the fetched file first.
    const Text file = text_of(data, split == std::string::npos ? size : split);
    const Text trimmed = trim_white_space(utf8_prefix(file));
    // The gate gets the untrimmed bytes, so it has to do the same trimming itself to agree.
    FUZZ_CHECK(check_offered_version(file, txt(installed)) ==
               (check_version_order(trimmed, txt(installed)) == VersionOrder::Accepted));
    return 0;
}
