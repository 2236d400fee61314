// HALVEX_DISKS and the disk calls on image files. Parsing is strict, as for HALVEX_FAULT:
// a typo in a test's disk setting must stop the host rather than leave a disk out.
#include "platform/host/disks.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/host/errors.h"
#include "platform/host/guest_copy.h"
#include "runtime/kernel.h"

namespace host {

namespace {

struct HostDisk {
    std::string name;
    std::string image;
    int fd = -1;
    uint64_t sectors = 0;
    bool read_only = false;
    bool mounted = false;
    bool system = false;
    std::string description;
    dev_t device = 0; // what the image is, after links: one image is one disk
    ino_t inode = 0;
};

std::vector<HostDisk> disks;

constexpr std::string_view description_flag = "desc=";
constexpr std::string_view entry_shape =
    "an entry is name=image[:ro][:mounted][:system][:desc=text], and an image path holds no "
    "':' or ','";
constexpr std::string_view separators_refused =
    "':' and ',' end an image path in HALVEX_DISKS, so an image whose path holds one of them "
    "cannot be named: rename it or name it through a link";

// HostDisk has no destructor that closes its descriptor, so the descriptors must go before clear()
// drops the entries.
void close_disks() {
    for (HostDisk& disk : disks) {
        if (disk.fd >= 0) (void)::close(disk.fd);
    }
    disks.clear();
}

// The list's lines are blank-separated fields: a name holds no blank, and no text of a
// line holds a line feed or another control byte.
bool has_control_byte(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as a control
        // byte without the cast.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// "" or what is wrong with the flags after the image, `flags` starting after its ':'.
std::string parse_flags(std::string_view flags, HostDisk& disk) {
    while (!flags.empty()) {
        if (flags.substr(0, description_flag.size()) == description_flag) {
            disk.description = flags.substr(description_flag.size());
            return has_control_byte(disk.description) ? "a description holds no control bytes" : "";
        }
        const size_t colon = flags.find(':');
        const std::string_view flag = flags.substr(0, colon);
        bool* setting = flag == "ro"        ? &disk.read_only
                        : flag == "mounted" ? &disk.mounted
                        : flag == "system"  ? &disk.system
                                            : nullptr;
        if (setting == nullptr) {
            return "no flag '" + std::string(flag) +
                   "' (ro, mounted, system, desc=; an image path holds no ':' or ',')";
        }
        if (*setting) return "the flag '" + std::string(flag) + "' twice";
        *setting = true;
        if (colon == flags.npos) return "";
        flags.remove_prefix(colon + 1);
        if (flags.empty()) return std::string(entry_shape);
    }
    return std::string(entry_shape);
}

// Splits at the first '=' and then at the first ':' after it, so an image path may hold '=' but no
// ':'. For "a=b=c.img:ro" the name is "a", the image "b=c.img" and the flags "ro".
std::string parse_entry(std::string_view entry, HostDisk& disk) {
    const size_t equals = entry.find('=');
    if (equals == entry.npos) return std::string(entry_shape);
    disk.name = entry.substr(0, equals);
    if (disk.name.empty() || disk.name.find(' ') != disk.name.npos || has_control_byte(disk.name)) {
        return "a disk's name is not empty and has no blanks";
    }
    const std::string_view rest = entry.substr(equals + 1);
    const size_t colon = rest.find(':');
    disk.image = rest.substr(0, colon);
    if (disk.image.empty()) return "an image file is named after the '='";
    if (colon == rest.npos) return "";
    return parse_flags(rest.substr(colon + 1), disk);
}

// Opens the image and takes its size; "" or what is wrong.
std::string open_image(HostDisk& disk) {
    disk.fd = ::open(disk.image.c_str(), (disk.read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    struct stat st;
    if (disk.fd < 0 || fstat(disk.fd, &st) != 0) {
        return "disk '" + disk.name + "': image '" + disk.image + "': " + strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return "disk '" + disk.name + "': image '" + disk.image + "' is not a regular file";
    }
    disk.sectors = static_cast<uint64_t>(st.st_size) / sector_bytes;
    disk.device = st.st_dev;
    disk.inode = st.st_ino;
    // Without a description of its own a disk is shown by its image file's name, so the
    // installer's "target:" line never carries an empty field.
    const std::string file_name = disk.image.substr(disk.image.rfind('/') + 1);
    if (disk.description.empty() && !has_control_byte(file_name)) disk.description = file_name;
    return "";
}

bool path_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// An image path cut short by a ':' or a ',' names another file, or none: where the longer
// text names a file that exists, that file was meant, and the setting cannot say it.
// `after_image` is the setting from the image's first byte on.
std::string refuse_cut_image(const HostDisk& disk, std::string_view after_image) {
    for (size_t at = disk.image.size(); at < after_image.size(); at++) {
        if (after_image[at] != ':' && after_image[at] != ',') continue;
        const std::string longer(after_image.substr(0, at));
        if (at > disk.image.size() && path_exists(longer)) {
            return "disk '" + disk.name + "': the image '" + longer + "' exists, but " +
                   std::string(separators_refused);
        }
    }
    const std::string whole(after_image);
    if (whole.size() > disk.image.size() && path_exists(whole)) {
        return "disk '" + disk.name + "': the image '" + whole + "' exists, but " +
               std::string(separators_refused);
    }
    return "";
}

// Two entries naming one image would be one disk under two names, and the flags of one
// (":system", ":ro") would not hold under the other: refused.
std::string refuse_shared_image(const HostDisk& disk) {
    for (const HostDisk& other : disks) {
        if (&other == &disk || other.fd < 0) continue;
        if (other.device == disk.device && other.inode == disk.inode) {
            return "disks '" + other.name + "' and '" + disk.name + "' name one image ('" +
                   other.image + "' and '" + disk.image + "'): an image is one disk, named once";
        }
    }
    return "";
}

std::string parse_disks(std::string_view setting) {
    for (size_t start = 0; start <= setting.size();) {
        size_t end = setting.find(',', start);
        if (end == setting.npos) end = setting.size();
        const std::string_view entry = setting.substr(start, end - start);
        disks.emplace_back();
        HostDisk& disk = disks.back();
        if (std::string problem = parse_entry(entry, disk); !problem.empty()) {
            return problem + " in '" + std::string(entry) + "'";
        }
        const size_t image_start = start + entry.find('=') + 1;
        if (std::string problem = refuse_cut_image(disk, setting.substr(image_start));
            !problem.empty()) {
            return problem;
        }
        if (std::string problem = open_image(disk); !problem.empty()) return problem;
        if (std::string problem = refuse_shared_image(disk); !problem.empty()) return problem;
        start = end + 1;
    }
    return "";
}

// The pointer goes into the vector and is good only until set_disks runs again.
HostDisk* find_disk(uint64_t number) {
    return number < disks.size() ? &disks[number] : nullptr;
}

// pwrite may take fewer bytes than asked: after 300 of 1024 bytes the loop goes on with 724 at
// offset + 300. When a later round fails, the bytes already written stay in the image.
int64_t pwrite_all(int fd, const uint8_t* bytes, size_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, bytes, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno_failure(errno);
        bytes += n;
        length -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return 0;
}

} // namespace

// The old images are closed before the new setting is read, so a bad setting does not bring them
// back.
std::string set_disks(std::string_view setting) {
    close_disks();
    if (setting.empty()) return "";
    std::string problem = parse_disks(setting);
    if (!problem.empty()) close_disks();
    return problem;
}

int64_t list_disks(GuestMemory& memory, uint64_t buffer, uint64_t capacity) {
    std::string list;
    for (const HostDisk& disk : disks) {
        // The last flag is writable, the reverse of read_only: a mounted ":ro" disk "a" of 2048
        // sectors gives "a 2048 1 0". The description follows at the end because it may hold
        // blanks.
        list += disk.name + " " + std::to_string(disk.sectors) + (disk.mounted ? " 1" : " 0") +
                (disk.read_only ? " 0" : " 1");
        if (!disk.description.empty()) list += " " + disk.description;
        list += "\n";
    }
    return copy_answer_out(memory, buffer, capacity, list);
}

int64_t disk_write_sector(GuestMemory& memory, uint64_t number, uint64_t sector, uint64_t data) {
    HostDisk* disk = find_disk(number);
    if (disk == nullptr) return failure(ErrorKind::NotFound);
    if (disk->read_only) return failure(ErrorKind::ReadOnlyFileSystem);
    // The running system's disk is written only by the kernel itself (bios_boot_write).
    if (disk->system) return failure(ErrorKind::DiskInUse);
    if (sector >= disk->sectors) return failure(ErrorKind::InvalidArgument);
    if (data + sector_bytes < data) return failure(ErrorKind::InvalidArgument);
    if (memory.write_to_file(disk->fd, data, sector_bytes, sector * sector_bytes) != 0) {
        return errno_failure(errno); // EFAULT, an unreadable range, is InvalidArgument
    }
    return 0;
}

// Only the flag changes; the descriptor stays open, and unmounting twice answers 0 both times.
int64_t disk_unmount(uint64_t number) {
    HostDisk* disk = find_disk(number);
    if (disk == nullptr) return failure(ErrorKind::NotFound);
    if (disk->system) return failure(ErrorKind::DiskInUse);
    disk->mounted = false;
    return 0;
}

int64_t system_disk() {
    for (size_t i = 0; i < disks.size(); i++) {
        if (disks[i].system) return static_cast<int64_t>(i);
    }
    return -1;
}

int64_t read_image_sectors(uint64_t number, uint64_t first, uint8_t* bytes, uint64_t count) {
    HostDisk* disk = find_disk(number);
    if (disk == nullptr) return failure(ErrorKind::NotFound);
    // Subtracting instead of adding first + count avoids overflow, and the first test keeps the
    // subtraction from wrapping. With 100 sectors, first 98 and count 3 fail, as 3 > 2.
    if (first > disk->sectors || count > disk->sectors - first) {
        return failure(ErrorKind::InvalidArgument);
    }
    const size_t length = count * sector_bytes;
    for (size_t done = 0; done < length;) {
        const ssize_t n = ::pread(disk->fd, bytes + done, length - done,
                                  static_cast<off_t>(first * sector_bytes + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno_failure(errno);
        // The file ended inside the checked range, so it has shrunk since it was opened; without
        // this exit the loop would not end.
        if (n == 0) return failure(ErrorKind::IoError);
        done += static_cast<size_t>(n);
    }
    return 0;
}

int64_t write_image_sectors(uint64_t number, uint64_t first, const uint8_t* bytes, uint64_t count) {
    HostDisk* disk = find_disk(number);
    if (disk == nullptr) return failure(ErrorKind::NotFound);
    if (disk->read_only) return failure(ErrorKind::ReadOnlyFileSystem);
    if (first > disk->sectors || count > disk->sectors - first) {
        return failure(ErrorKind::InvalidArgument);
    }
    HOST_TRY(pwrite_all(disk->fd, bytes, count * sector_bytes, first * sector_bytes));
    // A failed flush is reported even though pwrite accepted all the bytes.
    return fdatasync(disk->fd) == 0 ? 0 : errno_failure(errno);
}

std::string image_of(uint64_t number) {
    const HostDisk* disk = find_disk(number);
    return disk == nullptr ? "" : disk->image;
}

// An unknown number gives false, just like a writable disk.
bool disk_read_only(uint64_t number) {
    const HostDisk* disk = find_disk(number);
    return disk != nullptr && disk->read_only;
}

bool disk_holds_system(uint64_t number) {
    const HostDisk* disk = find_disk(number);
    return disk != nullptr && disk->system;
}

void mark_mounted(uint64_t number) {
    if (HostDisk* disk = find_disk(number)) disk->mounted = true;
}

} // namespace host
