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

// Waits for the background pieces and hands the file over to the commit queue
// (commit_queue.h), which fsyncs it, makes every earlier change durable, renames it into
// place and flushes the directory, in the program's order. On a failure known here the
// temporary file is removed and nothing is replaced. The descriptor is closed, now or by
// the queue. Result 0 or a failure.
// `path` is the host path the write was opened by.
int64_t commit_temp(int dir, int fd, const std::string& temp_name, std::string_view target,
                    std::string_view path);

// The steps the commit queue takes. The file's whole content on the disk before any name
// can lead to it: 0 or the errno.
int flush_file(int fd);
// The rename over the target, whose directory the queue flushes next. The first commit of
// a run into a directory also removes the temporary files that killed runs left there.
// Result 0 or a failure.
int64_t rename_temp_into_place(int dir, const std::string& temp_name, const std::string& target);
// Removes the temporary file (nothing to report: the target is untouched).
void remove_temp(int dir, const std::string& temp_name);

// A new run: every directory is swept again at its first commit.
void forget_swept_directories();

// Closes and removes the temporary file.
void abandon_temp(int dir, int fd, const std::string& temp_name);

// Writes all `length` bytes (partial writes and EINTR retried). Result 0 or a failure.
int64_t write_all(int fd, const void* bytes, size_t length);

} // namespace host
