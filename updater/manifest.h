// Release manifests and their side files: the entries of a manifest, the checks a fetched
// release must pass before any byte of it is trusted (signatures, version file, paths),
// and the per-file download limits of the sizes list.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/text.h"
#include "updater/ed25519.h"
#include "updater/version.h"

inline constexpr size_t manifest_bytes = 16384;
inline constexpr size_t sizes_list_bytes = 16384;
inline constexpr size_t signature_file_bytes = 256;
// The key every fetched manifest is verified against is one Ed25519 public key.
inline constexpr size_t update_key_bytes = ed25519_public_key_bytes;
inline constexpr size_t system_path_max_bytes = 200;

inline constexpr Text manifest_path = "/system/manifest.txt";
inline constexpr Text sizes_list_path = "/system/sizes.txt";
// `fetch` leaves a release in root + fetched_directory + each of the three names.
inline constexpr Text fetched_directory = "/system/fetched";
inline constexpr Text fetched_manifest_name = "/manifest.txt";
inline constexpr Text fetched_signatures_name = "/manifest.sig";
inline constexpr Text fetched_version_name = "/version.txt";

// One line of a manifest that holds a space, split at its first space. Both texts lie in
// the manifest text; neither is checked for its form here.
struct ManifestEntry {
    Text digest; // SHA-256 of the content as hexadecimal, when well formed
    Text path;   // absolute system path
};

// The entries of a manifest text, in order: `while (entries.next(entry))`. Lines without
// a space are not entries and are passed over.
struct ManifestEntries {
    LineSplitter lines;
    bool next(ManifestEntry& entry);
};
inline ManifestEntries for_each_entry(Text manifest) {
    return ManifestEntries{split_lines(manifest)};
}

// The digest of the first entry whose path equals `path` byte for byte.
bool find_entry_digest(Text manifest, Text path, Text& digest);

enum class Verdict : uint8_t { Accepted, Refused };

// The signature file is one to four 64-byte Ed25519 signatures over the manifest bytes as
// read; the first that verifies with `key` accepts.
Verdict verify_manifest_signature(Text manifest_bytes, Text signatures,
                                  const uint8_t (&key)[update_key_bytes]);
// The fetched version file must have the digest the manifest gives "/system/version.txt",
// and the manifest must be valid UTF-8 throughout, so that what was signed is all that is
// read.
Verdict check_fetched_version(Text manifest_bytes, Text version_file);

bool is_valid_system_path(Text path);
struct PathCheck {
    Verdict verdict;
    Text path; // when refused: the first path that is not a valid system path
};
PathCheck validate_manifest_paths(Text manifest);

// The size of the first line of the sizes list for `path` whose size parses.
bool size_limit_for(Text sizes, Text path, uint64_t& limit);

// ---- Shells for the driver: file reading and refusals, each printing its error line ----

// The three fetched files exactly as read, not yet checked in any way.
struct FetchedRelease {
    Text manifest;
    Text signatures;
    Text version_file;
};

// Reads root + "/system/fetched" + "/manifest.txt", "/manifest.sig", "/version.txt" in that
// order into the caller's buffers. On the first failure it prints error line (that path;
// "nothing fetched: run 'fetch' on the Halvex system first") for a missing file, (that path; the
// kind's message) otherwise, and gives false.
bool read_fetched_release(Text root, uint8_t (&manifest_buffer)[manifest_bytes],
                          uint8_t (&signatures_buffer)[signature_file_bytes],
                          uint8_t (&version_buffer)[version_file_bytes], FetchedRelease& release);

// Signatures, then the version file, then every path; the first refusal prints its error
// line and gives false.
bool check_fetched_release(const FetchedRelease& release, const uint8_t (&key)[update_key_bytes]);
