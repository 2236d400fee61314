// The sandbox: how a Halvex path becomes a host file. With HALVEX_ROOT set every path is
// resolved below that directory and can never leave it; without it, paths are used as
// given (relative ones from the current directory).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <string_view>

#include "platform/host/guest_memory.h"

namespace host {

inline constexpr size_t path_bytes_max = 4096;

// The root every path resolves below, as an open directory; -1 uses paths as given. The
// sandbox takes the descriptor and closes the one it had.
void set_root_directory(int fd);

// A path of the program (at most path_bytes_max bytes, else InvalidPath). Result 0 or a
// failure.
int64_t copy_path_in(GuestMemory& memory, uint64_t address, uint64_t length, std::string& out);

// Opens what `path` names with open(2) `flags` (O_PATH, O_RDONLY, O_DIRECTORY...),
// following symbolic links that stay inside the root: the descriptor or a failure.
int64_t open_path(std::string_view path, int flags);

// Opens (O_PATH) the directory that holds the last component of `path`, and gives that
// component in `name`. A path that names no entry of a directory (the root, or one
// ending in "." or "..") is InvalidPath.
int64_t open_parent(std::string_view path, std::string& name);

} // namespace host
