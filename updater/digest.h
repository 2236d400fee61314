// SHA-256 digests as the manifest writes them: 64 lowercase hexadecimal digits, compared
// with ASCII letters folded; and the digest of a whole file, read through the updater's one
// shared input/output buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/error.h"
#include "runtime/text.h"
#include "updater/sha256.h"

inline constexpr size_t digest_text_bytes = 2 * sha256_bytes;

// The digest bytes in order, each as two lowercase hexadecimal digits, high nibble first.
Text digest_hex(const uint8_t digest[sha256_bytes], char (&out)[digest_text_bytes]);

// True when both texts are 64 bytes long and equal once A to Z are folded to lowercase.
bool digest_matches(Text computed, Text manifest);

enum class FileDigestKind : uint8_t { Missing, Digest, Error };

struct FileDigest {
    FileDigestKind kind;
    ErrorKind error;             // the failure when kind is Error, no_error otherwise
    char hex[digest_text_bytes]; // the digest text when kind is Digest
};

// The hex digits of a FileDigest of kind Digest, as a text into the record itself.
inline Text file_digest_text(const FileDigest& digest) {
    return Text(digest.hex, digest_text_bytes);
}

// The SHA-256 of the file at `path`, read in pieces of at most `capacity` bytes through
// `buffer`; Missing when the file does not exist. The handle is always closed.
FileDigest hash_file(Text path, uint8_t* buffer, size_t capacity);
