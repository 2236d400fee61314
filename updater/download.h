// Downloading a release into the staging tree, root + "/system/download": one HTTP/1.0
// connection per file, each body hashed as it is written and committed only when its
// SHA-256 equals the signed manifest's and it stayed within its signed size limit.
#pragma once

#include <stdint.h>

#include "runtime/error.h"
#include "runtime/text.h"
#include "updater/plan.h"

inline constexpr Text download_directory = "/system/download";

// Downloads base URL + path into root + "/system/download" + path. Fails, after printing
// one error line, on anything short of a complete body whose digest matches.
bool download_file(Text root, Text base_url, Text path, Text digest, uint64_t limit_bytes);

// The signed sizes list first (when the release has one), then every file of the new
// manifest that the target needs (replace, add or keep), in manifest order, except the
// version file, which is staged from the fetched files. `needed` counts the files that
// needed their new content. A failure has printed its error line and stops at once.
bool download_release(Text root, Text base_url, Text new_manifest, InstalledManifest installed,
                      uint64_t& needed);
