// Path resolution. A path is checked as text first, by the one grammar every caller uses
// (parse_path): empty is InvalidPath, every component other than "." and ".." must be a
// valid name (InvalidName, for lookups as for creation, so a path behaves here as on
// Halvex whatever host files exist), and below a root a ".." that would climb above "/"
// is InvalidPath. Then openat2 does the lookup with
// RESOLVE_BENEATH, so the kernel itself refuses (EXDEV, ELOOP, hence InvalidPath) a ".."
// through a symbolic link that leaves the root, a relative link that leads out, any
// absolute link (it names a host path) and /proc's magic links.
#include "platform/host/paths.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#include "platform/host/errors.h"
#include "platform/host/failure_reason.h"
#include "platform/host/guest_copy.h"
#include "platform/host/names.h"

namespace host {

namespace {

int root_fd = -1;

// The top directories of a Halvex system; on a Linux machine they are the machine's own.
constexpr std::string_view system_directories[] = {"system", "apps", "EFI", "boot"};
constexpr std::string_view updater_name = "update";
constexpr std::string_view installer_name = "install";
bool told_about_root = false;

// The text openat2 gets for the first `count` components, relative to the root when
// there is one.
std::string lookup_text(const ParsedPath& parsed, size_t count) {
    std::string text = parsed.absolute && root_fd < 0 ? "/" : "";
    for (size_t i = 0; i < count; i++) {
        if (i > 0) text += '/';
        text += parsed.components[i];
    }
    if (text.empty()) text = ".";
    return text;
}

// How a lookup treats symbolic links below the root: reads follow those that stay inside;
// writes follow none, so that no link can send a write to another place than its path
// names (a staging directory that leads back to the system, a directory of the release
// that leads to the user's files).
enum class Links : uint8_t { FollowInside, Refuse };

int64_t open_lookup(const std::string& text, int flags, Links links = Links::FollowInside) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = root_fd >= 0 ? RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS : 0;
    if (root_fd >= 0 && links == Links::Refuse) how.resolve |= RESOLVE_NO_SYMLINKS;
    const int base = root_fd >= 0 ? root_fd : AT_FDCWD;
    for (;;) {
        // Without a root nothing needs confining, so a plain open does; that also lets the
        // programs run under tools that do not know openat2 (valgrind, for one).
        const long fd = root_fd >= 0 ? syscall(SYS_openat2, base, text.c_str(), &how, sizeof how)
                                     : ::openat(base, text.c_str(), flags | O_CLOEXEC, 0);
        if (fd >= 0) return fd;
        // ELOOP is what RESOLVE_NO_SYMLINKS answers for a link on the way; the kind alone
        // (InvalidPath) would leave the user looking for a fault in the path's text.
        if (errno == ELOOP && (how.resolve & RESOLVE_NO_SYMLINKS) != 0) {
            set_failure_reason("a write below HALVEX_ROOT follows no symbolic link");
        }
        // EAGAIN: a rename elsewhere raced the lookup; the kernel asks for a retry.
        if (errno != EINTR && errno != EAGAIN) return errno_failure(errno);
    }
}

// The first component an absolute path reaches, or "" for "/" itself.
std::string_view top_component(const ParsedPath& parsed) {
    return parsed.reached.empty() ? std::string_view() : parsed.reached.front();
}

std::string_view file_name_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == path.npos ? path : path.substr(slash + 1);
}

// The root the updater's words name: "" for the running system.
bool updater_root(int count, char* const* words, std::string_view& root) {
    const std::string_view first = count > 0 ? words[0] : "";
    if (first == "-h") return false;
    if (first == "--from") {
        if (count != 2 && count != 3) return false; // the updater's own usage error
        root = count == 3 ? words[2] : "";
    } else {
        if (count > 1) return false;
        root = first;
    }
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    return true;
}

// `shown` is the machine's path whose first component is `top`.
int64_t refuse_system_top(std::string_view top, std::string_view shown) {
    for (const std::string_view directory : system_directories) {
        if (top != directory) continue;
        // Short enough for an editor's status row, after the kind's message.
        set_failure_reason("/" + std::string(top) + " belongs to this Linux machine: set " +
                           "HALVEX_ROOT");
        if (!told_about_root) {
            told_about_root = true;
            say_to_user("halvex host kernel: " + std::string(shown) +
                            " belongs to this Linux machine, not to a Halvex root: set "
                            "HALVEX_ROOT to the Halvex root directory",
                        LineAbout::Reason);
        }
        return failure(ErrorKind::NotPermitted);
    }
    return 0;
}

// refuse_real_system_write on a path parsed already; `path` is its text, for the message.
int64_t refuse_real_system_path(const ParsedPath& parsed, std::string_view path) {
    if (root_fd >= 0 || !parsed.absolute) return 0;
    return refuse_system_top(top_component(parsed), path);
}

} // namespace

int64_t parse_path(std::string_view path, ParsedPath& parsed) {
    if (path.empty()) return failure(ErrorKind::InvalidPath);
    parsed.absolute = path[0] == '/';
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == path.npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        if (component == "..") {
            if (root_fd >= 0 && parsed.reached.empty()) return failure(ErrorKind::InvalidPath);
            if (!parsed.reached.empty()) parsed.reached.pop_back();
        } else if (component != ".") {
            if (!valid_name(component)) return failure(ErrorKind::InvalidName);
            parsed.reached.push_back(component);
        }
        parsed.components.push_back(component);
    }
    return 0;
}

int64_t refuse_real_system_write(std::string_view path) {
    if (root_fd >= 0 || path.empty() || path[0] != '/') return 0;
    ParsedPath parsed;
    HOST_TRY(parse_path(path, parsed));
    return refuse_real_system_path(parsed, path);
}

int64_t refuse_real_system_location(int fd, std::string_view name) {
    if (root_fd >= 0) return 0;
    char where[4096];
    const ssize_t length = readlink(proc_fd_path(fd).c_str(), where, sizeof where - 1);
    if (length <= 0 || where[0] != '/') return 0; // no /proc: the text check stands alone
    std::string shown(where, static_cast<size_t>(length));
    if (shown == "/") shown.clear();
    if (!name.empty()) shown += "/" + std::string(name);
    const size_t end = shown.find('/', 1);
    return refuse_system_top(std::string_view(shown).substr(1, end == shown.npos ? end : end - 1),
                             shown);
}

std::string real_root_update_refusal(std::string_view program, bool root_is_set, int count,
                                     char* const* words) {
    std::string_view root;
    if (root_is_set || file_name_of(program) != updater_name) return "";
    if (!updater_root(count, words, root)) return "";
    // "/." and "/tmp/.." name the machine's "/" as well.
    ParsedPath parsed;
    if (!root.empty() &&
        (root[0] != '/' || parse_path(root, parsed) != 0 || !top_component(parsed).empty())) {
        return "";
    }
    return "update: without HALVEX_ROOT the target \"/\" is this Linux machine itself: set "
           "HALVEX_ROOT to the Halvex root directory, or name another root";
}

namespace {

// What a prefix of the updater names, as this host resolves it (below HALVEX_ROOT when it is
// set, links that stay inside followed): false when it names nothing that can be looked at.
bool place_of(const char* root, std::string_view prefix, struct stat& st) {
    std::string text(prefix.empty() ? "/" : prefix);
    int fd;
    if (root != nullptr && *root != 0) {
        const int base = ::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (base < 0) return false;
        while (!text.empty() && text[0] == '/') text.erase(0, 1);
        if (text.empty()) text = ".";
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        fd = static_cast<int>(syscall(SYS_openat2, base, text.c_str(), &how, sizeof how));
        (void)::close(base); // an O_PATH lookup descriptor
    } else {
        fd = ::open(text.c_str(), O_PATH | O_CLOEXEC);
    }
    if (fd < 0) return false;
    const bool found = fstat(fd, &st) == 0;
    (void)::close(fd); // an O_PATH lookup descriptor
    return found;
}

} // namespace

bool update_onto_itself(std::string_view program, const char* root, int count, char* const* words) {
    if (file_name_of(program) != updater_name || count < 2 || count > 3) return false;
    if (std::string_view(words[0]) != "--from") return false;
    struct stat source, target;
    if (!place_of(root, words[1], source) || !place_of(root, count == 3 ? words[2] : "", target)) {
        return false;
    }
    return source.st_dev == target.st_dev && source.st_ino == target.st_ino;
}

bool refused_update_onto_itself(std::string_view program, int count, char* const* words) {
    if (!update_onto_itself(program, getenv("HALVEX_ROOT"), count, words)) return false;
    fputs(update_onto_itself_line, stdout);
    return true;
}

std::string missing_settings_refusal(std::string_view program, bool root_is_set, bool disks_are_set,
                                     int count, char* const* words) {
    if (file_name_of(program) != installer_name) return "";
    // The program's own answers come first: its usage error, its help, an unknown option.
    const std::string_view first = count > 0 ? words[0] : "";
    if (count == 0 || (first.size() > 1 && first[0] == '-')) return "";
    if (!root_is_set) {
        return "install: without HALVEX_ROOT the running system it copies would be this Linux "
               "machine: set HALVEX_ROOT to the Halvex root to install (see README.md)";
    }
    if (!disks_are_set) {
        return "install: HALVEX_DISKS names no disk to install onto: set it to "
               "name=image[:ro][:mounted][:system][:desc=text],... (see platform/host/README.md)";
    }
    return "";
}

bool refused_start(std::string_view program, int count, char* const* words) {
    const char* root = getenv("HALVEX_ROOT");
    const char* disks = getenv("HALVEX_DISKS");
    const bool root_is_set = root != nullptr && *root != 0;
    std::string refusal = real_root_update_refusal(program, root_is_set, count, words);
    if (refusal.empty()) {
        refusal = missing_settings_refusal(program, root_is_set, disks != nullptr && *disks != 0,
                                           count, words);
    }
    if (refusal.empty()) return false;
    fprintf(stderr, "%s\n", refusal.c_str());
    return true;
}

std::string proc_fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

void set_root_directory(int fd) {
    told_about_root = false;
    if (root_fd >= 0) (void)::close(root_fd); // nothing of ours is left in it to lose
    root_fd = fd;
}

int64_t copy_path_in(GuestMemory& memory, uint64_t address, uint64_t length, std::string& out) {
    return copy_text_in(memory, address, length, path_bytes_max, ErrorKind::InvalidPath, out);
}

int64_t open_path(std::string_view path, int flags) {
    ParsedPath parsed;
    HOST_TRY(parse_path(path, parsed));
    return open_lookup(lookup_text(parsed, parsed.components.size()), flags);
}

int64_t open_path_for_write(std::string_view path, int flags) {
    ParsedPath parsed;
    HOST_TRY(parse_path(path, parsed));
    return open_lookup(lookup_text(parsed, parsed.components.size()), flags, Links::Refuse);
}

int64_t open_plain_file(std::string_view path) {
    // Non-blocking, so that opening a FIFO does not wait for its writer.
    const int fd = static_cast<int>(HOST_TRY(open_path(path, O_RDONLY | O_NONBLOCK)));
    struct stat st;
    int64_t refusal = 0;
    if (fstat(fd, &st) != 0) {
        refusal = errno_failure(errno);
    } else if (S_ISDIR(st.st_mode)) {
        refusal = failure(ErrorKind::IsADirectory);
    } else if (!S_ISREG(st.st_mode)) {
        refusal = failure(ErrorKind::NotSupported);
    } else if (fcntl(fd, F_SETFL, 0) != 0) {
        refusal = errno_failure(errno);
    }
    if (refusal == 0) return fd;
    (void)::close(fd); // opened for reading only
    return refusal;
}

int64_t open_parent(std::string_view path, std::string& name) {
    ParsedPath parsed;
    HOST_TRY(parse_path(path, parsed));
    if (parsed.components.empty() || is_dot_name(parsed.components.back())) {
        return failure(ErrorKind::InvalidPath);
    }
    name = parsed.components.back();
    HOST_TRY(refuse_real_system_path(parsed, path));
    const int64_t dir = open_lookup(lookup_text(parsed, parsed.components.size() - 1),
                                    O_PATH | O_DIRECTORY, Links::Refuse);
    if (dir < 0) return dir;
    if (const int64_t refused = refuse_real_system_location(static_cast<int>(dir), name)) {
        (void)::close(static_cast<int>(dir)); // an O_PATH lookup descriptor
        return refused;
    }
    return dir;
}

} // namespace host
