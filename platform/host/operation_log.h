// HALVEX_TRACE: a record of every change the host kernel makes to host files, in the order
// it made them, for the crash-state tool (tools/crash_states.py). Each record is one line
// "kind path [numbers]\n"; a write is followed by its bytes. Paths are the machine's own,
// as /proc names the descriptors. Off unless the setting names a file.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <string_view>

namespace host {

// Starts recording into the file at `path` (created or truncated), or stops for "".
// Returns "" or what is wrong.
std::string set_operation_log(std::string_view path);

bool operation_log_on();

// `name` inside the directory open as `dir` (or the file `dir` itself when `name` is "").
void log_operation(std::string_view kind, int dir, std::string_view name);
// rename inside one directory.
void log_rename(int dir, std::string_view from, std::string_view to);
// `length` bytes at `offset` of the file open as `fd`.
void log_write(int fd, uint64_t offset, const void* bytes, size_t length);
void log_truncate(int fd, uint64_t size);
// The program wrote to the console: what the user reads from here on.
void log_console();

} // namespace host
