// Digest text, digest comparison and hash_file.
#include "updater/digest.h"

#include "runtime/frame.h"
#include "runtime/kernel.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Feeds the open file to the hash until read returns 0; the kind of a failed read.
ErrorKind hash_pieces(Sha256& hash, uint64_t handle, uint8_t* buffer, size_t capacity) {
    for (;;) {
        const Result<uint64_t> got = kernel::read(handle, buffer, capacity);
        if (!got.ok()) return got.error;
        if (got.value == 0) return no_error;
        sha256_update(hash, buffer, got.value);
    }
}

} // namespace

Text digest_hex(const uint8_t digest[sha256_bytes], char (&out)[digest_text_bytes]) {
    for (size_t i = 0; i < sha256_bytes; ++i) {
        out[2 * i] = hex_digits[digest[i] >> 4];
        out[2 * i + 1] = hex_digits[digest[i] & 0xf];
    }
    return Text(out, digest_text_bytes);
}

bool digest_matches(Text computed, Text manifest) {
    if (computed.length != digest_text_bytes || manifest.length != digest_text_bytes) return false;
    bool same = true;
    for (size_t i = 0; i < digest_text_bytes; ++i) {
        same &= fold_ascii(computed.byte(i)) == fold_ascii(manifest.byte(i));
    }
    return same;
}

FileDigest hash_file(Text path, uint8_t* buffer, size_t capacity) {
    // A zero capacity would read nothing and pass any file off as empty.
    if (capacity == 0) panic();
    FileDigest result{FileDigestKind::Error, no_error, {}};
    const Result<uint64_t> handle = kernel::open(path, OpenMode::Read);
    if (!handle.ok()) {
        result.kind =
            handle.error == ErrorKind::NotFound ? FileDigestKind::Missing : FileDigestKind::Error;
        result.error = handle.error == ErrorKind::NotFound ? no_error : handle.error;
        return result;
    }
    Sha256 hash;
    sha256_init(hash);
    const ErrorKind failed = hash_pieces(hash, handle.value, buffer, capacity);
    // A read handle has nothing to commit: every byte was already read or the read failed,
    // so a failing close changes neither the digest nor the error.
    (void)kernel::close(handle.value, Commit::Abandon);
    if (failed != no_error) {
        result.error = failed;
        return result;
    }
    uint8_t digest[sha256_bytes];
    sha256_finish(hash, digest);
    (void)digest_hex(digest, result.hex);
    result.kind = FileDigestKind::Digest;
    return result;
}
