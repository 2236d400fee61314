// The fake kernel's calls. Paths are plain strings: the fake does no resolution beyond
// requiring a parent directory, which is what the programs rely on.
#include "tests/support/fake_kernel.h"

#include "runtime/console_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

FakeKernel the_kernel;

int64_t fail(ErrorKind kind) {
    return -static_cast<int64_t>(kind) - 1;
}

std::string text_at(uint64_t pointer, uint64_t length) {
    return std::string(reinterpret_cast<const char*>(pointer), length);
}

std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

bool is_directory(const std::string& path) {
    return path == "/" || the_kernel.directories.count(path) != 0;
}

bool parent_exists(const std::string& path) {
    return path.find('/') == std::string::npos || is_directory(parent_of(path));
}

// Copies `content` into the caller's buffer when it fits.
int64_t fill(const std::string& content, uint64_t buffer, uint64_t capacity) {
    if (content.size() > capacity) return fail(ErrorKind::TooLarge);
    std::memcpy(reinterpret_cast<void*>(buffer), content.data(), content.size());
    return static_cast<int64_t>(content.size());
}

bool injected_fault(KernelCall call, ErrorKind& kind) {
    auto& faults = the_kernel.faults;
    for (size_t i = 0; i < faults.size(); i++) {
        if (faults[i].call != call) continue;
        if (--faults[i].nth == 0) {
            kind = faults[i].kind;
            faults.erase(faults.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

int64_t list_dir(const std::string& path, uint64_t buffer, uint64_t capacity) {
    if (!is_directory(path)) {
        return the_kernel.files.count(path) ? fail(ErrorKind::NotADirectory)
                                            : fail(ErrorKind::NotFound);
    }
    std::string listing;
    const std::string prefix = path == "/" ? "/" : path + "/";
    for (const auto& dir : the_kernel.directories) {
        if (dir.rfind(prefix, 0) == 0 && dir.find('/', prefix.size()) == std::string::npos &&
            dir.size() > prefix.size()) {
            listing += "d 0 0 " + dir.substr(prefix.size()) + "\n";
        }
    }
    for (const auto& [name, content] : the_kernel.files) {
        if (name.rfind(prefix, 0) == 0 && name.find('/', prefix.size()) == std::string::npos) {
            listing +=
                "f " + std::to_string(content.size()) + " 0 " + name.substr(prefix.size()) + "\n";
        }
    }
    return fill(listing, buffer, capacity);
}

int64_t stat(const std::string& path, uint64_t buffer, uint64_t capacity) {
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
    if (is_directory(path) || the_kernel.files.count(path)) return fail(ErrorKind::AlreadyExists);
    if (!parent_exists(path)) return fail(ErrorKind::NotFound);
    if (kind == 1) {
        the_kernel.directories.insert(path);
    } else {
        the_kernel.files[path] = "";
    }
    return 0;
}

int64_t remove(const std::string& path) {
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

// The new name is a name in the old path's directory.
int64_t rename(const std::string& old_path, const std::string& new_name) {
    if (new_name.empty() || new_name.find('/') != std::string::npos) {
        return fail(ErrorKind::InvalidName);
    }
    auto file = the_kernel.files.find(old_path);
    if (file == the_kernel.files.end()) return fail(ErrorKind::NotFound);
    const std::string parent = parent_of(old_path);
    const std::string target = (parent == "/" ? "/" : parent + "/") + new_name;
    std::string content = file->second;
    the_kernel.files.erase(file);
    the_kernel.files[target] = content;
    return 0;
}

int64_t open(const std::string& path, uint64_t mode) {
    if (is_directory(path)) return fail(ErrorKind::IsADirectory);
    FakeKernel::Handle handle{path, mode == 1, "", 0};
    if (mode == 1) {
        if (!parent_exists(path)) return fail(ErrorKind::NotFound);
    } else {
        auto file = the_kernel.files.find(path);
        if (file == the_kernel.files.end()) return fail(ErrorKind::NotFound);
        handle.content = file->second;
    }
    const uint64_t number = the_kernel.next_handle++;
    the_kernel.handles[number] = handle;
    return static_cast<int64_t>(number);
}

int64_t read(uint64_t number, uint64_t buffer, uint64_t capacity) {
    auto it = the_kernel.handles.find(number);
    if (it == the_kernel.handles.end() || it->second.writing)
        return fail(ErrorKind::InvalidArgument);
    auto& handle = it->second;
    const size_t n = std::min<size_t>(capacity, handle.content.size() - handle.position);
    std::memcpy(reinterpret_cast<void*>(buffer), handle.content.data() + handle.position, n);
    handle.position += n;
    return static_cast<int64_t>(n);
}

int64_t write(uint64_t number, uint64_t data, uint64_t length) {
    auto it = the_kernel.handles.find(number);
    if (it == the_kernel.handles.end() || !it->second.writing)
        return fail(ErrorKind::InvalidArgument);
    it->second.content += text_at(data, length);
    return static_cast<int64_t>(length);
}

int64_t close(uint64_t number, uint64_t commit) {
    auto it = the_kernel.handles.find(number);
    if (it == the_kernel.handles.end()) return fail(ErrorKind::InvalidArgument);
    if (it->second.writing && commit == 1) the_kernel.files[it->second.path] = it->second.content;
    the_kernel.handles.erase(it);
    return 0;
}

int64_t console_read_byte() {
    // The end of the script is the end of the input: a failed read, as the host reports it.
    if (the_kernel.console_read >= the_kernel.console_input.size()) return fail(ErrorKind::IoError);
    return static_cast<uint8_t>(the_kernel.console_input[the_kernel.console_read++]);
}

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

int64_t net_connect(uint64_t address, uint64_t port) {
    if (the_kernel.connection_script.empty()) return fail(ErrorKind::ConnectionRefused);
    FakeConnection connection;
    connection.address = static_cast<uint32_t>(address);
    connection.port = static_cast<uint16_t>(port);
    connection.replies.push_back(the_kernel.connection_script.front());
    the_kernel.connection_script.erase(the_kernel.connection_script.begin());
    the_kernel.connections.push_back(connection);
    return static_cast<int64_t>(the_kernel.connections.size() - 1);
}

int64_t net_receive(uint64_t number, uint64_t buffer, uint64_t capacity) {
    if (number >= the_kernel.connections.size()) return fail(ErrorKind::InvalidArgument);
    auto& connection = the_kernel.connections[number];
    while (connection.next_reply < connection.replies.size()) {
        std::string& piece = connection.replies[connection.next_reply];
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
        if (is_directory(path)) return fail(ErrorKind::IsADirectory);
        if (!parent_exists(path)) return fail(ErrorKind::NotFound);
        k.files[path] = text_at(c, d);
        return 0;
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
        auto host = k.hosts.find(text_at(a, b));
        return host == k.hosts.end() ? fail(ErrorKind::NotFound) : host->second;
    }
    case KernelCall::bios_boot_write:
        k.bios_boot = text_at(a, b) + std::string(1, '\0') + text_at(c, d);
        return k.bios_boot_result;
    case KernelCall::console_pending:
        if (k.console_read >= k.console_input.size()) return k.pending_at_end ? 1 : 0;
        return !k.console_pauses.count(k.console_read) ? 1 : 0;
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
        if (!is_directory(path) && !k.files.count(path)) return fail(ErrorKind::NotFound);
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(d));
        k.modes[path] = std::to_string(c & 0xFFFFFFFF) + " " + std::to_string(c >> 32) + " " + mode;
        return 0;
    }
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

void fake_fail(KernelCall call, int nth, ErrorKind kind) {
    the_kernel.faults.push_back({call, nth, kind});
}

int fake_calls(KernelCall call) {
    auto it = the_kernel.call_counts.find(static_cast<uint64_t>(call));
    return it == the_kernel.call_counts.end() ? 0 : it->second;
}

extern "C" int64_t kernel_call(uint64_t number, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    const auto call = static_cast<KernelCall>(number);
    the_kernel.call_counts[number]++;
    the_kernel.calls.push_back(call);
    ErrorKind kind;
    if (call != KernelCall::exit && injected_fault(call, kind)) {
        // A failed close still ends the handle, as a kernel's does; nothing is committed.
        if (call == KernelCall::close) (void)close(a, 0);
        return fail(kind);
    }
    return dispatch(call, a, b, c, d);
}
