// Fuzzes the manifest readers with any bytes a fetched or installed manifest may hold:
// the entries must be exactly the reference split of the lines, lie within the text,
// survive being written out and read again, and the lookups and checks must agree with
// the entries they were given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/fuzz/support/fuzz_check.h"
#include "updater/manifest.h"
#include "updater/sha256.h"

namespace {

using Entries = std::vector<std::pair<Text, Text>>;

Entries parsed_entries(Text manifest) {
    Entries entries;
    ManifestEntry entry;
    for (ManifestEntries all = for_each_entry(manifest); all.next(entry);) {
        FUZZ_CHECK(lies_within(entry.digest, manifest));
        FUZZ_CHECK(lies_within(entry.path, manifest));
        // The two halves are the line with its first space taken out.
        FUZZ_CHECK(entry.digest.data + entry.digest.length + 1 == entry.path.data);
        FUZZ_CHECK(entry.digest.data[entry.digest.length] == ' ');
        FUZZ_CHECK(find_byte(entry.digest, ' ') == entry.digest.length);
        FUZZ_CHECK(find_byte(entry.path, '\n') == entry.path.length);
        entries.push_back({entry.digest, entry.path});
    }
    return entries;
}

void check_against_reference(Text manifest, const Entries& entries) {
    size_t next = 0;
    for (const std::string& line : reference_lines(str(manifest))) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        FUZZ_CHECK(next < entries.size());
        FUZZ_CHECK(str(entries[next].first) == line.substr(0, space));
        FUZZ_CHECK(str(entries[next].second) == line.substr(space + 1));
        next++;
    }
    FUZZ_CHECK(next == entries.size());
}

bool reference_valid_path(const std::string& path) {
    if (path.size() > 200 || path.empty() || path[0] != '/') return false;
    std::string component;
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            if (component.empty() || component == "." || component == "..") return false;
            component.clear();
            continue;
        }
        const char c = path[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) return false;
        component.push_back(c);
    }
    return true;
}

void check_paths(Text manifest, const Entries& entries) {
    const PathCheck check = validate_manifest_paths(manifest);
    size_t first_bad = entries.size();
    for (size_t i = 0; i < entries.size(); i++) {
        const bool valid = is_valid_system_path(entries[i].second);
        FUZZ_CHECK(valid == reference_valid_path(str(entries[i].second)));
        if (!valid && first_bad == entries.size()) first_bad = i;
    }
    if (first_bad == entries.size()) {
        FUZZ_CHECK(check.verdict == Verdict::Accepted);
        return;
    }
    FUZZ_CHECK(check.verdict == Verdict::Refused);
    FUZZ_CHECK(check.path.data == entries[first_bad].second.data);
    FUZZ_CHECK(check.path.length == entries[first_bad].second.length);
}

void check_lookups(Text manifest, const Entries& entries) {
    // Quadratic in the entries, so only the first few are looked up.
    const size_t lookups = entries.size() < 32 ? entries.size() : 32;
    for (size_t i = 0; i < lookups; i++) {
        size_t first = 0;
        while (!text_equal(entries[first].second, entries[i].second)) first++;
        Text digest;
        FUZZ_CHECK(find_entry_digest(manifest, entries[i].second, digest));
        FUZZ_CHECK(digest.data == entries[first].first.data);
        FUZZ_CHECK(digest.length == entries[first].first.length);
    }
}

bool read_back_equal(const Entries& entries, const char* line_end) {
    std::string written;
    for (const auto& [digest, path] : entries) written += str(digest) + " " + str(path) + line_end;
    const Entries again = parsed_entries(txt(written));
    if (again.size() != entries.size()) return false;
    for (size_t i = 0; i < entries.size(); i++) {
        if (!text_equal(again[i].first, entries[i].first)) return false;
        if (!text_equal(again[i].second, entries[i].second)) return false;
    }
    return true;
}

// Written out one entry a line, the entries read back the same. Lines ended with "\r\n"
// always do; with "\n" only when no path ends with a "\r", which would go with the "\n".
void check_written_form(const Entries& entries) {
    FUZZ_CHECK(read_back_equal(entries, "\r\n"));
    bool final_carriage_return = false;
    for (const auto& entry : entries) final_carriage_return |= ends_with(entry.second, "\r");
    if (!final_carriage_return) FUZZ_CHECK(read_back_equal(entries, "\n"));
}

std::string sha256_text(Text bytes, bool upper_case) {
    Sha256 state;
    sha256_init(state);
    sha256_update(state, reinterpret_cast<const uint8_t*>(bytes.data), bytes.length);
    uint8_t digest[sha256_bytes];
    sha256_finish(state, digest);
    const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) text += {digits[byte >> 4], digits[byte & 15]};
    return text;
}

// With a first line that gives the version file's digest, the fetched version is accepted
// exactly when the whole manifest is valid UTF-8; any other version file is refused.
void check_version_file(Text bytes) {
    const Text version_file = text_slice(bytes, 0, version_file_bytes);
    const bool upper_case = bytes.length % 2 == 1;
    const std::string manifest =
        sha256_text(version_file, upper_case) + " /system/version.txt\n" + str(bytes);
    const bool whole_text = utf8_prefix(bytes).length == bytes.length;
    FUZZ_CHECK((check_fetched_version(txt(manifest), version_file) == Verdict::Accepted) ==
               whole_text);
    const std::string other_file = str(version_file) + "\n";
    FUZZ_CHECK(check_fetched_version(txt(manifest), txt(other_file)) == Verdict::Refused);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > manifest_bytes) return 0; // a longer manifest fails to read
    const Text bytes = text_of(data, size);
    const Text manifest = utf8_prefix(data, size);
    FUZZ_CHECK(lies_within(manifest, bytes) && manifest.data == bytes.data);
    const Entries entries = parsed_entries(manifest);
    check_against_reference(manifest, entries);
    check_paths(manifest, entries);
    check_lookups(manifest, entries);
    check_written_form(entries);
    check_version_file(bytes);
    return 0;
}
