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

// The /proc name of one of our descriptors: where the machine says it really leads.
std::string proc_fd_path(int fd);

// Opens a plain file for reading: a directory is IsADirectory, and anything else that is
// not a plain file (a FIFO, a socket, a device) NotSupported, so that no read waits for a
// writer that never comes. The descriptor or a failure.
int64_t open_plain_file(std::string_view path);

// Opens (O_PATH) the directory that holds the last component of `path`, and gives that
// component in `name`. A path that names no entry of a directory (the root, or one
// ending in "." or "..") is InvalidPath.
int64_t open_parent(std::string_view path, std::string& name);

// Without a root, the Linux machine's own "/" would be the Halvex root: a write (create,
// write_file, open for writing, remove, rename, set_owner_mode) whose absolute path lies
// at or below "/system", "/apps", "/EFI" or "/boot" is NotPermitted, and the first such
// refusal of a run says on stderr how to name a root. Result 0 or a failure.
int64_t refuse_real_system_write(std::string_view path);

// The same refusal for where a write really lands: the entry `name` of the opened
// directory `fd` (the file `fd` itself when `name` is empty). A relative path, a ".." or a
// symbolic link can reach the machine's own "/" too.
int64_t refuse_real_system_location(int fd, std::string_view name);

// The exit status of a start refused that way, as for any setting that stops the host.
inline constexpr int real_root_refusal_status = 2;

// The one line that refuses to start `program` with these argument words when it is the
// updater aimed at the Linux machine's own "/" without a root (`root_is_set` false), or ""
// when it may start.
std::string real_root_update_refusal(std::string_view program, bool root_is_set, int count,
                                     char* const* words);

// The line that refuses to start the installer without the settings it cannot work
// without (the root it copies, the disks it may erase), or "" when it may start; with no
// word, or a first word that begins with "-" (-h, --help, an unknown option), it may.
std::string missing_settings_refusal(std::string_view program, bool root_is_set, bool disks_are_set,
                                     int count, char* const* words);

// Before the host starts a program: both rules with HALVEX_ROOT and HALVEX_DISKS read from
// the environment. True when the start is refused, its line written on stderr.
bool refused_start(std::string_view program, int count, char* const* words);

} // namespace host
