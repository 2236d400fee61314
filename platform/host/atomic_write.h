// Replacing a file whole: the new content goes to a temporary file beside the target, and
// only a commit (fsync, then rename over the target) makes it visible. An abandoned or
// interrupted write leaves the target as it was.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <string_view>

namespace host {

// Temporary files are named with this prefix; list_dir never shows them.
inline constexpr std::string_view temp_name_prefix = ".halvex-write-";

inline bool is_temp_name(std::string_view name) {
    return name.starts_with(temp_name_prefix);
}

// Creates the temporary file for replacing `target` in the directory `dir`: its
// descriptor (open for writing), with its name in `temp_name`. An existing target keeps
// its mode (and, where the host allows it, its owner); a directory target is IsADirectory.
int64_t open_temp_beside(int dir, std::string_view target, std::string& temp_name);

// Waits for the background pieces, fsyncs, closes, makes every earlier change durable
// (durability.h) and renames into place; the directory is noted, to be flushed before the
// next change. On any failure the temporary file is removed and nothing is replaced. The
// descriptor is closed in every case. The first commit of a run into a directory also
// removes the temporary files that killed runs left there. Result 0 or a failure.
int64_t commit_temp(int dir, int fd, const std::string& temp_name, std::string_view target);

// A new run: every directory is swept again at its first commit.
void forget_swept_directories();

// Closes and removes the temporary file.
void abandon_temp(int dir, int fd, const std::string& temp_name);

// Writes all `length` bytes (partial writes and EINTR retried). Result 0 or a failure.
int64_t write_all(int fd, const void* bytes, size_t length);

} // namespace host
