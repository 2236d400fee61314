// The sandbox: how a Halvex path becomes a host file. With HALVEX_ROOT set every path is
// resolved below that directory and can never leave it; without it, paths are used as
// given (relative ones from the current directory).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/guest_memory.h"

namespace host {

inline constexpr size_t path_bytes_max = 4096;

// The root every path resolves below, as an open directory; -1 uses paths as given. The
// sandbox takes the descriptor and closes the one it had.
void set_root_directory(int fd);

// A program's path as the one path grammar reads it, for every caller: components between
// slashes (empty ones dropped), each but "." and ".." a valid name (else InvalidName), and
// what the path reaches once "." and ".." are taken as steps. Below a root a ".." above
// "/" is InvalidPath; without one it stays at "/", as Linux does. An empty path is
// InvalidPath. The views point into the text parsed. Result 0 or a failure.
struct ParsedPath {
    bool absolute = false;
    std::vector<std::string_view> components; // as written, "." and ".." included
    std::vector<std::string_view> reached;    // what the path names, from the top
};
int64_t parse_path(std::string_view path, ParsedPath& parsed);

// A path of the program (at most path_bytes_max bytes, else InvalidPath). Result 0 or a
// failure.
int64_t copy_path_in(GuestMemory& memory, uint64_t address, uint64_t length, std::string& out);

// Opens what `path` names with open(2) `flags` (O_PATH, O_RDONLY, O_DIRECTORY...),
// following symbolic links that stay inside the root: the descriptor or a failure.
int64_t open_path(std::string_view path, int flags);

// The same lookup for a call that writes (set_owner_mode): below the root it follows no
// symbolic link at all, so a link anywhere on the path is InvalidPath.
int64_t open_path_for_write(std::string_view path, int flags);

// The /proc name of one of our descriptors: where the machine says it really leads.
std::string proc_fd_path(int fd);

// Opens a plain file for reading: a directory is IsADirectory, and anything else that is
// not a plain file (a FIFO, a socket, a device) NotSupported, so that no read waits for a
// writer that never comes. The descriptor or a failure.
int64_t open_plain_file(std::string_view path);

// Opens (O_PATH) the directory that holds the last component of `path`, and gives that
// component in `name`. Below the root no directory on the way may be a symbolic link
// (InvalidPath): it is the lookup of every call that writes. A path that names no entry of a
// directory (the root, or one ending in "." or "..") is InvalidPath.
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

// True when `program` is the updater and its words are "--from S [R]" with S and R one
// directory as this host resolves them below `root` (HALVEX_ROOT, or null): the same device
// and inode after links. The updater compares its two prefixes as text resolved the Halvex
// way, where there are no links; what a link makes one place only the host can see.
bool update_onto_itself(std::string_view program, const char* root, int count, char* const* words);
// The updater's own refusal, said before it starts, with its status: nothing is read or
// written.
inline constexpr const char* update_onto_itself_line =
    "update: <source> is the installation itself\n";
inline constexpr int update_onto_itself_status = 1;
// The check with HALVEX_ROOT from the environment; true when refused, the line on stdout.
bool refused_update_onto_itself(std::string_view program, int count, char* const* words);

} // namespace host
