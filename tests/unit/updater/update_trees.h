// Building system trees in the fake kernel for the updater's tests: files with their
// parent directories, digests as a manifest writes them, and manifests from path lists.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/text.h"
#include "tests/support/fake_kernel.h"
#include "updater/digest.h"
#include "updater/sha256.h"

inline std::string str(Text t) {
    return std::string(t.data, t.length);
}
inline Text txt(const std::string& s) {
    return Text(s.data(), s.size());
}

inline void put_dir(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        fake_kernel().directories.insert(path.substr(0, slash));
    }
    fake_kernel().directories.insert(path);
}

inline void put_file(const std::string& path, const std::string& content) {
    put_dir(path.substr(0, path.rfind('/')));
    fake_kernel().files[path] = content;
}

inline std::string digest_of(const std::string& content) {
    Sha256 hash;
    sha256_init(hash);
    sha256_update(hash, reinterpret_cast<const uint8_t*>(content.data()), content.size());
    uint8_t digest[sha256_bytes];
    sha256_finish(hash, digest);
    char hex[digest_text_bytes];
    return str(digest_hex(digest, hex));
}

// One line per (system path, content), in order.
inline std::string manifest_of(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string manifest;
    for (const auto& [path, content] : files) manifest += digest_of(content) + " " + path + "\n";
    return manifest;
}

inline bool has_file(const std::string& path) {
    return fake_kernel().files.count(path) != 0;
}

inline std::string file(const std::string& path) {
    auto it = fake_kernel().files.find(path);
    return it == fake_kernel().files.end() ? "<missing>" : it->second;
}

inline int64_t kernel_failure(ErrorKind kind) {
    return -static_cast<int64_t>(kind) - 1;
}
