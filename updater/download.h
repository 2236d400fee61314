// Downloading a release into the staging tree, root + "/system/download": one HTTP/1.0
// connection per file, each body hashed as it is written and committed only when its
// SHA-256 equals the signed manifest's and it stayed within its signed size limit.
#pragma once

#include <stdint.h>

#include "runtime/error.h"
#include "runtime/text.h"
#include "updater/plan.h"

inline constexpr Text download_directory = "/system/download";

// The bounds of one file's transfer, so that no server can hold the updater or fill the
// disk: the head within head_seconds_max (http.h); then the body must keep an average of
// body_bytes_per_second_min from the end of the head, after body_slack_seconds, so a file
// of n bytes takes at most body_slack_seconds + n / body_bytes_per_second_min seconds
// (a link of 32 kbit/s keeps up); and n is at most the file's limit.
inline constexpr uint64_t body_bytes_per_second_min = 4096;
inline constexpr uint64_t body_slack_seconds = 30;
// Without a signed sizes list nothing else bounds a file: 256 MiB is far above any file of a
// release (the kernel, the loader, the programs) and still a small part of a disk.
inline constexpr uint64_t unlisted_file_bytes_max = uint64_t{256} << 20;

// Where a file's size limit comes from; each says so when a body passes it.
enum class LimitSource : uint8_t { SizesList, SizesListItself, NoSizesList };
struct SizeLimit {
    uint64_t bytes;
    LimitSource source;
};
inline constexpr SizeLimit unlisted_file_limit = {unlisted_file_bytes_max,
                                                  LimitSource::NoSizesList};

// Downloads base URL + path into root + "/system/download" + path. Fails, after printing
// one error line, on anything short of a complete body whose digest matches. A body ends
// when the server closes the connection or, with a Content-Length, when that many bytes
// have come; the body of an answer other than 200 is not read at all (the reason phrase
// is all the error line needs).
bool download_file(Text root, Text base_url, Text path, Text digest, SizeLimit limit);

// The signed sizes list first (when the release has one), then every file of the new
// manifest that the target needs (replace, add or keep), in manifest order, except the
// version file, which is staged from the fetched files. `needed` counts the files that
// needed their new content. Without a sizes list every file is capped at
// unlisted_file_bytes_max. A failure has printed its error line and stops at once.
bool download_release(Text root, Text base_url, Text new_manifest, InstalledManifest installed,
                      uint64_t& needed);
