// The fake kernel's calls. Paths are plain strings: the fake resolves nothing ("." and
// ".." are not steps here), but it answers as the kernel contract says
// (tests/programs/contract): the name rule on every component, an ancestor that is a file
// is NotADirectory, a missing one NotFound, and the limits of the real kernels.
#include "tests/support/fake_kernel.h"

#include "runtime/console_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/host/names.h"

namespace {

// Serves each kernel_call from this one object, which the helpers below read and change directly.
// A call is first counted and recorded, then checked against the injected faults, and only then
// handed to dispatch, which turns the raw argument words into strings and numbers for the helper
// concerned. Results are zero or positive, and failures are negative numbers made by fail. State
// carries over from call to call, so a test that needs a fresh start must call fake_kernel_reset
// first.
FakeKernel the_kernel;

// As the host kernel: a path is at most 4096 bytes, 64 handles are open at once, a mode
// has permission bits only, a host name is at most 253 bytes.
constexpr size_t path_bytes_max = 4096;
constexpr size_t handles_max = 64;
constexpr uint64_t permission_bits = 07777;
constexpr size_t host_name_bytes_max = 253;

// The extra 1 keeps a kind with value 0 from looking like success: kind 0 becomes -1, kind 4
// becomes -5.
int64_t fail(ErrorKind kind) {
    return -static_cast<int64_t>(kind) - 1;
}

// Copies exactly `length` bytes, so the caller's text needs no terminator and zero bytes inside it
// are kept.
std::string text_at(uint64_t pointer, uint64_t length) {
    return std::string(reinterpret_cast<const char*>(pointer), length);
}

// "/etc/x" gives "/etc"; "/x" and a bare "x" both give "/".
std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// The root counts as a directory without an entry in the set, so a freshly reset kernel already
// has one.
bool is_directory(const std::string& path) {
    return path == "/" || the_kernel.directories.count(path) != 0;
}

bool is_file(const std::string& path) {
    return the_kernel.files.count(path) != 0;
}

// A name without any slash passes, so bare file names work with no directory set up.
bool parent_exists(const std::string& path) {
    return path.find('/') == std::string::npos || is_directory(parent_of(path));
}

// What is wrong with a path before anything is looked up in it: InvalidPath for an empty
// or too long one, InvalidName for a component that breaks the name rule, NotADirectory
// when one of its ancestors is a file. no_error when the path's own entry can be looked
// for (a file the tests put in `files` has its directories implied).
ErrorKind path_problem(const std::string& path) {
    if (path.empty() || path.size() > path_bytes_max) return ErrorKind::InvalidPath;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view name(path.data() + start, end - start);
        if (!name.empty() && !host::is_dot_name(name) && !host::valid_name(name)) {
            return ErrorKind::InvalidName;
        }
        start = end + 1;
    }
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string ancestor = path.substr(0, slash);
        if (is_file(ancestor)) return ErrorKind::NotADirectory;
    }
    return no_error;
}

// The same for a call that makes or takes away the path's own entry, which needs a name:
// the root has none.
ErrorKind named_path_problem(const std::string& path) {
    if (path == "/") return ErrorKind::InvalidPath;
    return path_problem(path);
}

// Copies `content` into the caller's buffer when it fits.
int64_t fill(const std::string& content, uint64_t buffer, uint64_t capacity) {
    // All or nothing: content that is too long leaves the buffer untouched instead of being cut
    // short. No terminator is added, so the caller must use the returned length.
    if (content.size() > capacity) return fail(ErrorKind::TooLarge);
    std::memcpy(reinterpret_cast<void*>(buffer), content.data(), content.size());
    return static_cast<int64_t>(content.size());
}

// A listing too long for the buffer is TooLarge, after the whole lines that fit.
int64_t fill_listing(const std::string& listing, uint64_t buffer, uint64_t capacity) {
    if (listing.size() <= capacity) return fill(listing, buffer, capacity);
    const size_t end = listing.rfind('\n', capacity - 1);
    if (capacity > 0 && end != std::string::npos) {
        std::memcpy(reinterpret_cast<void*>(buffer), listing.data(), end + 1);
    }
    return fail(ErrorKind::TooLarge);
}

// The entries directly inside a directory, dir or file alike, sorted by name.
std::map<std::string, std::string> listing_lines(const std::string& path) {
    std::map<std::string, std::string> lines;
    const std::string prefix = path == "/" ? "/" : path + "/";
    const auto child = [&](const std::string& entry) {
        return entry.size() > prefix.size() && entry.rfind(prefix, 0) == 0 &&
               entry.find('/', prefix.size()) == std::string::npos;
    };
    for (const auto& dir : the_kernel.directories) {
        if (child(dir)) lines[dir.substr(prefix.size())] = "d 0 0 ";
    }
    for (const auto& [name, content] : the_kernel.files) {
        if (child(name))
            lines[name.substr(prefix.size())] = "f " + std::to_string(content.size()) + " 0 ";
    }
    return lines;
}

bool injected_fault(KernelCall call, ErrorKind& kind) {
    auto& faults = the_kernel.faults;
    for (size_t i = 0; i < faults.size(); i++) {
        if (faults[i].call != call) continue;
        if (--faults[i].nth == 0) {
            kind = faults[i].kind;
            the_kernel.failure_reason = faults[i].reason;
            faults.erase(faults.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

int64_t list_dir(const std::string& path, uint64_t buffer, uint64_t capacity) {
    if (const ErrorKind problem = path_problem(path); problem != no_error) return fail(problem);
    if (!is_directory(path)) {
        return is_file(path) ? fail(ErrorKind::NotADirectory) : fail(ErrorKind::NotFound);
    }
    std::string listing;
    for (const auto& [name, start] : listing_lines(path)) listing += start + name + "\n";
    return fill_listing(listing, buffer, capacity);
}

int64_t stat(const std::string& path, uint64_t buffer, uint64_t capacity) {
    if (const ErrorKind problem = path_problem(path); problem != no_error) return fail(problem);
    if (the_kernel.links.count(path)) return fill("l 0 0 777 0 0", buffer, capacity);
    std::string owner = "0 0";
    std::string mode = is_directory(path) ? "755" : "644";
    if (auto it = the_kernel.modes.find(path); it != the_kernel.modes.end()) {
        const size_t last = it->second.rfind(' ');
        owner = it->second.substr(0, last);
        mode = it->second.substr(last + 1);
    }
    if (is_directory(path)) return fill("d 0 0 " + mode + " " + owner, buffer, capacity);
    auto file = the_kernel.files.find(path);
    if (file == the_kernel.files.end()) return fail(ErrorKind::NotFound);
    return fill("f " + std::to_string(file->second.size()) + " 0 " + mode + " " + owner, buffer,
                capacity);
}

int64_t create(const std::string& path, uint64_t kind) {
    if (kind > static_cast<uint64_t>(CreateKind::Directory))
        return fail(ErrorKind::InvalidArgument);
    if (const ErrorKind problem = named_path_problem(path); problem != no_error) {
        return fail(problem);
    }
    if (is_directory(path) || is_file(path)) return fail(ErrorKind::AlreadyExists);
    if (!parent_exists(path)) return fail(ErrorKind::NotFound);
    if (kind == 1) {
        the_kernel.directories.insert(path);
    } else {
        the_kernel.files[path] = "";
    }
    return 0;
}

int64_t remove(const std::string& path) {
    if (const ErrorKind problem = named_path_problem(path); problem != no_error) {
        return fail(problem);
    }
    if (the_kernel.files.erase(path)) return 0;
    if (!is_directory(path) || path == "/") return fail(ErrorKind::NotFound);
    const std::string prefix = path + "/";
    for (const auto& dir : the_kernel.directories) {
        if (dir.rfind(prefix, 0) == 0) return fail(ErrorKind::DirectoryNotEmpty);
    }
    for (const auto& [name, content] : the_kernel.files) {
        if (name.rfind(prefix, 0) == 0) return fail(ErrorKind::DirectoryNotEmpty);
    }
    the_kernel.directories.erase(path);
    return 0;
}

// `path` or a path below it, moved below `to`.
template <typename Entries, typename Rekey>
void move_below(Entries& entries, const std::string& from, const std::string& to, Rekey rekey) {
    std::vector<std::string> moving;
    for (const auto& entry : entries) {
        const std::string& name = rekey(entry);
        if (name == from || name.rfind(from + "/", 0) == 0) moving.push_back(name);
    }
    for (const std::string& name : moving) {
        auto node = entries.extract(name);
        const std::string moved = to + name.substr(from.size());
        if constexpr (requires { node.key(); }) {
            node.key() = moved;
        } else {
            node.value() = moved;
        }
        entries.insert(std::move(node));
    }
}

// The new name is a name in the old path's directory; a taken name is never replaced.
// A directory moves with everything below it.
int64_t rename(const std::string& old_path, const std::string& new_name) {
    if (const ErrorKind problem = named_path_problem(old_path); problem != no_error) {
        return fail(problem);
    }
    if (!host::valid_name(new_name) || host::is_dot_name(new_name)) {
        return fail(ErrorKind::InvalidName);
    }
    if (!is_file(old_path) && !is_directory(old_path)) return fail(ErrorKind::NotFound);
    const std::string parent = parent_of(old_path);
    const std::string target = (parent == "/" ? "/" : parent + "/") + new_name;
    if (target == old_path) return 0;
    if (is_file(target) || is_directory(target)) return fail(ErrorKind::AlreadyExists);
    const auto key = [](const auto& entry) -> const std::string& {
        if constexpr (requires { entry.first; }) {
            return entry.first;
        } else {
            return entry;
        }
    };
    move_below(the_kernel.files, old_path, target, key);
    move_below(the_kernel.directories, old_path, target, key);
    move_below(the_kernel.modes, old_path, target, key);
    return 0;
}

int64_t open(const std::string& path, uint64_t mode) {
    if (mode > static_cast<uint64_t>(OpenMode::Write)) return fail(ErrorKind::InvalidArgument);
    const bool writing = mode == static_cast<uint64_t>(OpenMode::Write);
    if (const ErrorKind problem = writing ? named_path_problem(path) : path_problem(path);
        problem != no_error) {
        return fail(problem);
    }
    if (is_directory(path)) return fail(ErrorKind::IsADirectory);
    FakeKernel::Handle handle{path, writing, "", 0};
    if (writing) {
        if (!parent_exists(path)) return fail(ErrorKind::NotFound);
    } else {
        auto file = the_kernel.files.find(path);
        if (file == the_kernel.files.end()) return fail(ErrorKind::NotFound);
        handle.content = file->second;
    }
    if (the_kernel.handles.size() >= handles_max) return fail(ErrorKind::OutOfMemory);
    const uint64_t number = the_kernel.next_handle++;
    the_kernel.handles[number] = handle;
    return static_cast<int64_t>(number);
}

int64_t read(uint64_t number, uint64_t buffer, uint64_t capacity) {
    auto it = the_kernel.handles.find(number);
    if (it == the_kernel.handles.end() || it->second.writing)
        return fail(ErrorKind::InvalidArgument);
    auto& handle = it->second;
    // Never reads past the end, which keeps `position` at or below the content size and the
    // subtraction from wrapping. At the end the result is 0.
    const size_t n = std::min<size_t>(capacity, handle.content.size() - handle.position);
    std::memcpy(reinterpret_cast<void*>(buffer), handle.content.data() + handle.position, n);
    handle.position += n;
    return static_cast<int64_t>(n);
}

int64_t write(uint64_t number, uint64_t data, uint64_t length) {
    auto it = the_kernel.handles.find(number);
    if (it == the_kernel.handles.end() || !it->second.writing)
        return fail(ErrorKind::InvalidArgument);
    // Gathers in the handle only; read_file and stat still see the old file until the commit.
    it->second.content += text_at(data, length);
    return static_cast<int64_t>(length);
}

int64_t close(uint64_t number, uint64_t commit) {
    auto it = the_kernel.handles.find(number);
    if (it == the_kernel.handles.end() || commit > static_cast<uint64_t>(Commit::Keep)) {
        return fail(ErrorKind::InvalidArgument);
    }
    if (it->second.writing && commit == 1) the_kernel.files[it->second.path] = it->second.content;
    the_kernel.handles.erase(it);
    return 0;
}

int64_t console_read_byte() {
    // The end of the script is the end of the input: a failed read, as the host reports it.
    if (the_kernel.console_read >= the_kernel.console_input.size()) return fail(ErrorKind::IoError);
    return static_cast<uint8_t>(the_kernel.console_input[the_kernel.console_read++]);
}

// One line per disk: name, sectors, mounted, writable, description, as in "sda 2048 0 1 Test
// disk". A line's position, from 0, is the number the other disk calls take.
int64_t list_disks(uint64_t buffer, uint64_t capacity) {
    if (the_kernel.disk_list_text) return fill(*the_kernel.disk_list_text, buffer, capacity);
    std::string text;
    for (const auto& disk : the_kernel.disks) {
        text += disk.name + " " + std::to_string(disk.sectors) + " " + (disk.mounted ? "1" : "0") +
                " " + (disk.writable ? "1" : "0") + " " + disk.description + "\n";
    }
    return fill(text, buffer, capacity);
}

int64_t disk_write_sector(uint64_t disk, uint64_t sector, uint64_t data) {
    if (disk >= the_kernel.disks.size()) return fail(ErrorKind::NotFound);
    auto& d = the_kernel.disks[disk];
    if (sector >= d.sectors) return fail(ErrorKind::InvalidArgument);
    if (!d.writable) return fail(ErrorKind::ReadOnlyFileSystem);
    // Reads a full sector_bytes from the caller's address, so the buffer must be at least that
    // long. A repeated write replaces the data, while write_order keeps both.
    d.data[sector] = text_at(data, sector_bytes);
    d.write_order.push_back(sector);
    return 0;
}

int64_t disk_unmount(uint64_t disk) {
    // A disk of a listing given as text has no record of its own: there is nothing on it
    // to unmount.
    if (disk >= the_kernel.disks.size())
        return the_kernel.disk_list_text ? 0 : fail(ErrorKind::NotFound);
    if (the_kernel.disks[disk].holds_system) return fail(ErrorKind::DiskInUse);
    the_kernel.disks[disk].mounted = false;
    return 0;
}

// A disk not in the list is NotFound, one without a partition table FileSystemCorrupt.
int64_t mount_refusal(uint64_t disk) {
    if (disk >= the_kernel.disks.size()) return fail(ErrorKind::NotFound);
    const auto header = the_kernel.disks[disk].data.find(1);
    if (header == the_kernel.disks[disk].data.end() || header->second.rfind("EFI PART", 0) != 0) {
        return fail(ErrorKind::FileSystemCorrupt);
    }
    return 0;
}

int64_t net_connect(uint64_t address, uint64_t port) {
    if (address > UINT32_MAX || port == 0 || port > UINT16_MAX) {
        return fail(ErrorKind::InvalidArgument);
    }
    if (the_kernel.connection_script.empty() && !the_kernel.scripted_connections.empty()) {
        FakeConnection connection = the_kernel.scripted_connections.front();
        the_kernel.scripted_connections.erase(the_kernel.scripted_connections.begin());
        connection.address = static_cast<uint32_t>(address);
        connection.port = static_cast<uint16_t>(port);
        the_kernel.connections.push_back(connection);
        return static_cast<int64_t>(the_kernel.connections.size() - 1);
    }
    if (the_kernel.connection_script.empty()) return fail(ErrorKind::ConnectionRefused);
    FakeConnection connection;
    connection.address = static_cast<uint32_t>(address);
    connection.port = static_cast<uint16_t>(port);
    connection.replies.push_back(the_kernel.connection_script.front());
    the_kernel.connection_script.erase(the_kernel.connection_script.begin());
    the_kernel.connections.push_back(connection);
    return static_cast<int64_t>(the_kernel.connections.size() - 1);
}

// Hands out at most one piece per call and shortens it by what was taken: a 10-byte piece read
// with capacity 4 gives 4, 4, 2, then 0 if nothing follows.
int64_t net_receive(uint64_t number, uint64_t buffer, uint64_t capacity) {
    if (number >= the_kernel.connections.size()) return fail(ErrorKind::InvalidArgument);
    auto& connection = the_kernel.connections[number];
    while (connection.next_reply < connection.replies.size()) {
        std::string& piece = connection.replies[connection.next_reply];
        // Used-up pieces are skipped because a result of 0 would tell the caller that the
        // connection has ended.
        if (piece.empty()) {
            connection.next_reply++;
            continue;
        }
        const size_t n = std::min<size_t>(capacity, piece.size());
        std::memcpy(reinterpret_cast<void*>(buffer), piece.data(), n);
        piece.erase(0, n);
        return static_cast<int64_t>(n);
    }
    if (connection.receive_error != no_error) return fail(connection.receive_error);
    return 0;
}

int64_t hash_password(const std::string& password, uint64_t buffer, uint64_t capacity) {
    // A stand-in stored form that shows which password it came from.
    return fill("$fake$" + password, buffer, capacity);
}

int64_t dispatch(KernelCall call, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    auto& k = the_kernel;
    switch (call) {
    case KernelCall::exit:
        throw ProgramExit{static_cast<int64_t>(a)};
    case KernelCall::console_write:
        k.console_output += text_at(a, b);
        k.console_writes.push_back(b);
        return 0;
    case KernelCall::clock_ticks:
        return static_cast<int64_t>(k.ticks++);
    case KernelCall::clock_seconds:
        k.seconds += k.seconds_per_clock_read;
        return k.seconds - k.seconds_per_clock_read;
    case KernelCall::read_file: {
        const std::string path = text_at(a, b);
        if (const ErrorKind problem = path_problem(path); problem != no_error) return fail(problem);
        if (is_directory(path)) return fail(ErrorKind::IsADirectory);
        auto file = k.files.find(path);
        if (file == k.files.end()) return fail(ErrorKind::NotFound);
        return fill(file->second, c, d);
    }
    case KernelCall::list_dir:
        return list_dir(text_at(a, b), c, d);
    case KernelCall::create:
        return create(text_at(a, b), c);
    case KernelCall::write_file: {
        const std::string path = text_at(a, b);
        if (const ErrorKind problem = named_path_problem(path); problem != no_error) {
            return fail(problem);
        }
        if (is_directory(path)) return fail(ErrorKind::IsADirectory);
        if (!parent_exists(path)) return fail(ErrorKind::NotFound);
        k.files[path] = text_at(c, d);
        return static_cast<int64_t>(d);
    }
    case KernelCall::console_read_byte:
        return console_read_byte();
    case KernelCall::remove:
        return remove(text_at(a, b));
    case KernelCall::rename:
        return rename(text_at(a, b), text_at(c, d));
    case KernelCall::list_disks:
        return list_disks(a, b);
    case KernelCall::disk_write_sector:
        return disk_write_sector(a, b, c);
    case KernelCall::mount:
        if (const int64_t refused = mount_refusal(a); refused != 0) return refused;
        k.mounts.push_back({a, std::to_string(b) + " " + text_at(c, d)});
        k.directories.insert(text_at(c, d)); // a mount point is the root of what is mounted
        return 0;
    case KernelCall::console_size:
        return static_cast<int64_t>(k.rows | (k.columns << 32));
    case KernelCall::disk_unmount:
        return disk_unmount(a);
    case KernelCall::net_connect:
        return net_connect(a, b);
    case KernelCall::net_send:
        if (a >= k.connections.size()) return fail(ErrorKind::InvalidArgument);
        k.connections[a].sent += text_at(b, c);
        return static_cast<int64_t>(c);
    case KernelCall::net_receive:
        return net_receive(a, b, c);
    case KernelCall::net_close:
        if (a < k.connections.size()) k.connections[a].closed = true;
        return 0;
    case KernelCall::net_resolve: {
        const std::string name = text_at(a, b);
        if (name.empty() || name.size() > host_name_bytes_max || name.find('\0') != name.npos) {
            return fail(ErrorKind::InvalidArgument);
        }
        auto host = k.hosts.find(name);
        return host == k.hosts.end() ? fail(ErrorKind::NotFound) : host->second;
    }
    case KernelCall::bios_boot_write:
        if (d != bios_boot_bytes) return fail(ErrorKind::InvalidArgument);
        k.bios_boot = text_at(a, b) + std::string(1, '\0') + text_at(c, d);
        return k.bios_boot_result;
    case KernelCall::console_pending: {
        if (k.console_read >= k.console_input.size()) return k.pending_at_end ? 1 : 0;
        const auto until = k.console_pause_until.find(k.console_read);
        const bool waiting = until != k.console_pause_until.end() && k.seconds < until->second;
        return !k.console_pauses.count(k.console_read) && !waiting ? 1 : 0;
    }
    case KernelCall::open:
        return open(text_at(a, b), c);
    case KernelCall::read:
        return read(a, b, c);
    case KernelCall::write:
        return write(a, b, c);
    case KernelCall::file_size: {
        auto it = k.handles.find(a);
        if (it == k.handles.end()) return fail(ErrorKind::InvalidArgument);
        return static_cast<int64_t>(it->second.content.size());
    }
    case KernelCall::close:
        return close(a, b);
    case KernelCall::stat:
        return stat(text_at(a, b), c, d);
    case KernelCall::hash_password:
        return hash_password(text_at(a, b), c, d);
    case KernelCall::set_owner_mode: {
        const std::string path = text_at(a, b);
        if (d > permission_bits) return fail(ErrorKind::InvalidArgument);
        if (const ErrorKind problem = path_problem(path); problem != no_error) return fail(problem);
        if (!is_directory(path) && !k.files.count(path)) return fail(ErrorKind::NotFound);
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(d));
        k.modes[path] = std::to_string(c & 0xFFFFFFFF) + " " + std::to_string(c >> 32) + " " + mode;
        return 0;
    }
    case KernelCall::failure_reason:
        return fill(k.failure_reason, a, b);
    }
    return fail(ErrorKind::NotSupported);
}

} // namespace

FakeKernel& fake_kernel() {
    return the_kernel;
}

void fake_kernel_reset() {
    the_kernel = FakeKernel{};
    console_input_forget();
}

void fake_fail(KernelCall call, int nth, ErrorKind kind, std::string reason) {
    the_kernel.faults.push_back({call, nth, kind, std::move(reason)});
}

// Includes calls that failed through an injected fault, since counting comes before the fault
// check. Looking up with find avoids adding an entry for a kind never called.
int fake_calls(KernelCall call) {
    auto it = the_kernel.call_counts.find(static_cast<uint64_t>(call));
    return it == the_kernel.call_counts.end() ? 0 : it->second;
}

extern "C" int64_t kernel_call(uint64_t number, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    const auto call = static_cast<KernelCall>(number);
    the_kernel.call_counts[number]++;
    the_kernel.calls.push_back(call);
    if (call != KernelCall::failure_reason) the_kernel.failure_reason.clear();
    ErrorKind kind;
    if (call != KernelCall::exit && injected_fault(call, kind)) {
        // A failed close still ends the handle, as a kernel's does; nothing is committed.
        if (call == KernelCall::close) (void)close(a, 0);
        return fail(kind);
    }
    return dispatch(call, a, b, c, d);
}
