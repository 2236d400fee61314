// Manifest entries, the fetched-release checks and the sizes list. Everything here reads
// texts in place; the only state is the caller's buffers.
#include "updater/manifest.h"

#include <limits>

#include "runtime/count_of.h"
#include "runtime/error.h"
#include "runtime/kernel.h"
#include "updater/digest.h"
#include "updater/error_line.h"
#include "updater/paths.h"
#include "updater/sha256.h"
#include "updater/strict_number.h"

namespace {

// Each value is an index into release_refusal_messages, so the two lists must keep the same order.
// A new refusal needs its text at the same position.
enum class ReleaseRefusal : uint8_t {
    NothingFetched,
    SignatureUnmatched,
    VersionMismatch,
    BadPath
};

static constexpr Text release_refusal_messages[] = {
    "nothing fetched: run 'fetch' on the Halvex system first",
    "no signature matches a trusted update key, refusing it",
    "doesn't match the signed manifest, refusing it",
    "not a valid system path, refusing the manifest",
};
static_assert(count_of(release_refusal_messages) == count_through(ReleaseRefusal::BadPath));

void print_refusal(Text context, ReleaseRefusal refusal) {
    print_error_line(context, release_refusal_messages[static_cast<size_t>(refusal)]);
}

// Manifest and sizes-list lines alike are two texts split at the first space.
bool split_at_first_space(Text line, Text& before, Text& after) {
    const size_t space = find_byte(line, ' ');
    // Without a space both outputs keep their old values. Only the first space splits, so "ab /x
    // y" gives "ab" and "/x y".
    if (space == line.length) return false;
    before = text_slice(line, 0, space);
    after = text_slice(line, space + 1);
    return true;
}

const uint8_t* bytes_of(Text text) {
    return reinterpret_cast<const uint8_t*>(text.data);
}

// ASCII only. A manifest path is everything after the line's first space, so one holding a second
// space fails here.
bool is_path_byte(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Refusing "." and ".." as whole components keeps a path from climbing out of its directory; a
// name that merely contains dots, such as "a..b", passes.
bool is_valid_component(Text component) {
    if (component.empty() || text_equal(component, ".") || text_equal(component, "..")) {
        return false;
    }
    for (size_t i = 0; i < component.length; i++) {
        if (!is_path_byte(component.byte(i))) return false;
    }
    return true;
}

bool read_fetched_file(Text root, Text name, uint8_t* buffer, size_t capacity, Text& content) {
    PathBuffer path_buffer;
    const Result<Text> joined = join_path(path_buffer, {root, fetched_directory, name});
    if (!joined.ok()) {
        print_error_line(name, joined.error); // cut short, the path would name another file
        return false;
    }
    const Text path = joined.value;
    const Result<uint64_t> read = kernel::read_file(path, buffer, capacity);
    if (read.ok()) {
        content = text_of(buffer, read.value);
        return true;
    }
    if (read.error == ErrorKind::NotFound) {
        print_refusal(path, ReleaseRefusal::NothingFetched);
    } else {
        print_error_line(path, read.error);
    }
    return false;
}

} // namespace

// Lines without a space are skipped, not reported as errors. The entry's texts are slices of the
// manifest and live as long as it does.
bool ManifestEntries::next(ManifestEntry& entry) {
    Text line;
    while (lines.next(line)) {
        if (split_at_first_space(line, entry.digest, entry.path)) return true;
    }
    return false;
}

// With duplicate paths the first entry wins. `digest` is written only when the path is found.
bool find_entry_digest(Text manifest, Text path, Text& digest) {
    ManifestEntry entry;
    for (ManifestEntries entries = for_each_entry(manifest); entries.next(entry);) {
        if (text_equal(entry.path, path)) {
            digest = entry.digest;
            return true;
        }
    }
    return false;
}

// One signature that verifies under `key` is enough, so the others may belong to other keys. With
// 64-byte signatures, 128 bytes are tried at offsets 0 and 64, while 130 bytes are refused.
Verdict verify_manifest_signature(Text manifest_bytes, Text signatures,
                                  const uint8_t (&key)[update_key_bytes]) {
    // A length that is not a whole number of signatures is refused before any verification.
    if (signatures.empty() || signatures.length % ed25519_signature_bytes != 0)
        return Verdict::Refused;
    for (size_t at = 0; at < signatures.length; at += ed25519_signature_bytes) {
        if (ed25519_verify(key, bytes_of(manifest_bytes), manifest_bytes.length,
                           bytes_of(signatures) + at)) {
            return Verdict::Accepted;
        }
    }
    return Verdict::Refused;
}

Verdict check_fetched_version(Text manifest_bytes, Text version_file) {
    const Text manifest = utf8_prefix(manifest_bytes);
    Text signed_digest;
    if (!find_entry_digest(manifest, version_file_path, signed_digest)) return Verdict::Refused;
    Sha256 state;
    sha256_init(state);
    sha256_update(state, bytes_of(version_file), version_file.length);
    uint8_t digest[sha256_bytes];
    sha256_finish(state, digest);
    char hex[digest_text_bytes];
    if (!digest_matches(digest_hex(digest, hex), signed_digest)) return Verdict::Refused;
    // A manifest with invalid UTF-8 after the version entry gets this far, because the lookup saw
    // only the valid prefix. It is refused here so that no later entry is silently dropped.
    if (manifest.length != manifest_bytes.length) return Verdict::Refused;
    return Verdict::Accepted;
}

// Every component between slashes must be valid. For "/bin/sh", `start` goes from 1 to 5 and the
// end of the text accepts it. "/", "//a" and "/a/" each yield an empty component and are refused.
bool is_valid_system_path(Text path) {
    if (path.length > system_path_max_bytes || !starts_with(path, "/")) return false;
    size_t start = 1;
    for (;;) {
        const size_t end = find_byte(path, '/', start);
        if (!is_valid_component(Text(path.data + start, end - start))) return false;
        if (end == path.length) return true;
        start = end + 1;
    }
}

// Stops at the first bad path and returns it as a slice of the manifest, for the error line.
PathCheck validate_manifest_paths(Text manifest) {
    ManifestEntry entry;
    for (ManifestEntries entries = for_each_entry(manifest); entries.next(entry);) {
        if (!is_valid_system_path(entry.path)) return {Verdict::Refused, entry.path};
    }
    return {Verdict::Accepted, Text()};
}

// A line for this path whose size does not parse is passed over, and a later one may still supply
// the limit. `limit` is meaningful only when the result is true.
bool size_limit_for(Text sizes, Text path, uint64_t& limit) {
    Text line;
    for (LineSplitter lines = split_lines(sizes); lines.next(line);) {
        Text size;
        Text line_path;
        if (!split_at_first_space(line, size, line_path) || !text_equal(line_path, path)) continue;
        if (parse_strict_unsigned(size, std::numeric_limits<uint64_t>::max(), limit)) return true;
    }
    return false;
}

bool read_fetched_release(Text root, uint8_t (&manifest_buffer)[manifest_bytes],
                          uint8_t (&signatures_buffer)[signature_file_bytes],
                          uint8_t (&version_buffer)[version_file_bytes], FetchedRelease& release) {
    // The && chain stops at the first file that cannot be read, leaving the later texts of
    // `release` unset.
    return read_fetched_file(root, fetched_manifest_name, manifest_buffer, manifest_bytes,
                             release.manifest) &&
           read_fetched_file(root, fetched_signatures_name, signatures_buffer, signature_file_bytes,
                             release.signatures) &&
           read_fetched_file(root, fetched_version_name, version_buffer, version_file_bytes,
                             release.version_file);
}

// The signature comes first because the version check relies on a digest taken from the manifest
// itself.
bool check_fetched_release(const FetchedRelease& release, const uint8_t (&key)[update_key_bytes]) {
    if (verify_manifest_signature(release.manifest, release.signatures, key) == Verdict::Refused) {
        print_refusal("fetched manifest", ReleaseRefusal::SignatureUnmatched);
        return false;
    }
    if (check_fetched_version(release.manifest, release.version_file) == Verdict::Refused) {
        print_refusal("fetched version", ReleaseRefusal::VersionMismatch);
        return false;
    }
    // The version check has already established that the manifest is entirely valid UTF-8, so this
    // prefix is the whole of it and every entry's path is examined.
    const PathCheck paths = validate_manifest_paths(utf8_prefix(release.manifest));
    if (paths.verdict == Verdict::Refused) {
        print_refusal(paths.path, ReleaseRefusal::BadPath);
        return false;
    }
    return true;
}
