// A FAT32 partition mounted through mtools: each call runs one of its tools (mdir, mmd,
// mtype, mcopy, mren, mdel, mrd) on the image at the partition's offset, so every change is
// on the image when the tool ends. Listings are kept until the next change: nothing but
// this mount writes the partition while it is mounted. FAT keeps no owners and no modes: entries
// show as root's, directories 755 and files 644, and set_owner_mode is not supported.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>

#include "platform/host/atomic_write.h"
#include "platform/host/errors.h"
#include "platform/host/mounts.h"
#include "runtime/text.h"

extern char** environ;

namespace host {

namespace {

constexpr uint32_t directory_mode = 0755;
constexpr uint32_t file_mode = 0644;
constexpr size_t message_bytes_max = 4096;

// The tools read no configuration of the user's and print dates and times one way.
constexpr const char* tool_settings[] = {
    "MTOOLSRC=/dev/null",
    "MTOOLS_SKIP_CHECK=1",
    "MTOOLS_TWENTY_FOUR_HOUR_CLOCK=1",
    "MTOOLS_DATE_STRING=yyyy-mm-dd",
};

uint64_t temp_serial = 0;

// FAT matches names without regard to the case of ASCII letters.
bool same_fat_name(const std::string& a, const std::string& b) {
    return equal_ignoring_case(Text(a.data(), a.size()), Text(b.data(), b.size()));
}

std::string drive_path(const std::string& path) {
    return "::/" + path;
}

std::vector<char*> tool_environment() {
    std::vector<char*> env;
    for (const char* setting : tool_settings) env.push_back(const_cast<char*>(setting));
    for (char** e = environ; *e != nullptr; e++) {
        if (std::string_view(*e).starts_with("MTOOLS")) continue;
        env.push_back(*e);
    }
    env.push_back(nullptr);
    return env;
}

// What a tool's complaint means; anything it does not say plainly is an I/O error.
int64_t tool_failure(const std::string& message) {
    if (message.find("Disk full") != message.npos || message.find("No space") != message.npos) {
        return failure(ErrorKind::NoSpaceLeft);
    }
    if (message.find("not found") != message.npos) return failure(ErrorKind::NotFound);
    return failure(ErrorKind::IoError);
}

std::string read_back(int fd) {
    std::string text(message_bytes_max, '\0');
    const ssize_t got = pread(fd, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// Runs one tool with standard input from /dev/null (it never waits for an answer) and
// standard output into `out` (or a scratch file): 0, or the failure it reported.
int64_t run_tool(std::vector<std::string> args, int out, std::string* printed = nullptr) {
    const int scratch = memfd_create("halvex-mtools", 0);
    const int errors = memfd_create("halvex-mtools-errors", 0);
    if (scratch < 0 || errors < 0) return errno_failure(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out >= 0 ? out : scratch, 1);
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> env = tool_environment();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned == 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (printed != nullptr) *printed = read_back(scratch);
    const std::string complaint = read_back(errors);
    (void)::close(scratch); // scratch files in memory: nothing to report
    (void)::close(errors);
    if (spawned != 0) return failure(ErrorKind::NotSupported); // mtools is not installed
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    return tool_failure(complaint);
}

// One line of mdir's listing: short name, extension, size or <DIR>, date, time, then the
// long name when the entry has one.
const std::regex& listing_line() {
    static const std::regex line(
        R"(^(.{8}) (.{3}) +(<DIR>|[0-9]+) +([0-9]{4})-([0-9]{2})-([0-9]{2}))"
        R"( +([0-9]{1,2}):([0-9]{2}) ?(?: (.+))?$)");
    return line;
}

std::string trimmed(const std::string& text) {
    const size_t end = text.find_last_not_of(' ');
    return end == text.npos ? "" : text.substr(0, end + 1);
}

bool parse_listing_line(const std::string& line, ListedEntry& entry) {
    std::smatch m;
    if (!std::regex_match(line, m, listing_line())) return false;
    const std::string base = trimmed(m[1].str()), extension = trimmed(m[2].str());
    entry.name = m[9].matched ? m[9].str() : extension.empty() ? base : base + "." + extension;
    entry.info.directory = m[3].str() == "<DIR>";
    entry.info.size = entry.info.directory ? 0 : std::stoull(m[3].str());
    tm when{};
    when.tm_year = std::stoi(m[4].str()) - 1900;
    when.tm_mon = std::stoi(m[5].str()) - 1;
    when.tm_mday = std::stoi(m[6].str());
    when.tm_hour = std::stoi(m[7].str());
    when.tm_min = std::stoi(m[8].str());
    entry.info.mtime = timegm(&when);
    entry.info.mode = entry.info.directory ? directory_mode : file_mode;
    return true;
}

class FatMount final : public MountedFileSystem {
  public:
    explicit FatMount(std::string image_at) : image(std::move(image_at)) {}

    int64_t stat(const std::string& path, EntryInfo& info) override {
        if (path.empty()) {
            info = EntryInfo{true, 0, 0, directory_mode, 0, 0};
            return 0;
        }
        std::string parent, name;
        split_parent(path, parent, name);
        std::vector<ListedEntry> entries;
        HOST_TRY(list(parent, entries));
        for (const ListedEntry& entry : entries) {
            if (same_fat_name(entry.name, name)) {
                info = entry.info;
                return 0;
            }
        }
        return failure(ErrorKind::NotFound);
    }

    int64_t list(const std::string& path, std::vector<ListedEntry>& entries) override {
        HOST_TRY(require_directory(path));
        if (const auto kept = listings.find(path); kept != listings.end()) {
            entries.insert(entries.end(), kept->second.begin(), kept->second.end());
            return 0;
        }
        std::vector<ListedEntry>& listed = listings[path];
        // -f: the free space, which takes a scan of the whole FAT, is not wanted.
        std::string printed;
        if (const int64_t failed =
                run_tool({"mdir", "-a", "-f", "-i", image, drive_path(path)}, -1, &printed);
            failed < 0) {
            listings.erase(path);
            return failed;
        }
        for (size_t start = 0; start < printed.size();) {
            size_t end = printed.find('\n', start);
            if (end == printed.npos) end = printed.size();
            ListedEntry entry;
            if (parse_listing_line(printed.substr(start, end - start), entry) &&
                entry.name != "." && entry.name != "..") {
                listed.push_back(entry);
            }
            start = end + 1;
        }
        entries.insert(entries.end(), listed.begin(), listed.end());
        return 0;
    }

    int64_t create(const std::string& path, CreateKind kind) override {
        HOST_TRY(require_free_name(path));
        if (kind == CreateKind::Directory) return change({"mmd", "-i", image, drive_path(path)});
        return change({"mcopy", "-i", image, "/dev/null", drive_path(path)});
    }

    int64_t read_into(const std::string& path, int fd) override {
        EntryInfo info;
        HOST_TRY(stat(path, info));
        if (info.directory) return failure(ErrorKind::IsADirectory);
        return run_tool({"mtype", "-i", image, drive_path(path)}, fd);
    }

    // A new file is copied in under its name; a failed copy leaves no part of it. An old
    // file is replaced only once a whole copy under a temporary name has shown that the
    // content fits; the copy under the name itself keeps the name's letter case, which a
    // rename on FAT would lose.
    int64_t replace(const std::string& path, int fd) override {
        std::string parent, name;
        split_parent(path, parent, name);
        HOST_TRY(require_directory(parent));
        EntryInfo old;
        const bool exists = stat(path, old) == 0;
        if (exists && old.directory) return failure(ErrorKind::IsADirectory);
        const std::string source =
            "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
        if (exists) HOST_TRY(prove_it_fits(parent, source));
        const int64_t copied = change({"mcopy", "-o", "-i", image, source, drive_path(path)});
        if (copied < 0 && !exists) (void)change({"mdel", "-i", image, drive_path(path)});
        return copied;
    }

    int64_t remove(const std::string& path) override {
        if (path.empty()) return failure(ErrorKind::DiskInUse);
        EntryInfo info;
        HOST_TRY(stat(path, info));
        if (!info.directory) return change({"mdel", "-i", image, drive_path(path)});
        std::vector<ListedEntry> inside;
        HOST_TRY(list(path, inside));
        if (!inside.empty()) return failure(ErrorKind::DirectoryNotEmpty);
        return change({"mrd", "-i", image, drive_path(path)});
    }

    int64_t rename(const std::string& path, const std::string& new_name) override {
        if (path.empty()) return failure(ErrorKind::DiskInUse);
        std::string parent, name;
        split_parent(path, parent, name);
        EntryInfo info;
        HOST_TRY(stat(path, info));
        const std::string target = parent.empty() ? new_name : parent + "/" + new_name;
        if (stat(target, info) == 0) return failure(ErrorKind::AlreadyExists);
        return change({"mren", "-i", image, drive_path(path), drive_path(target)});
    }

    int64_t set_owner_mode(const std::string&, uint32_t, uint32_t, uint32_t) override {
        return failure(ErrorKind::NotSupported);
    }

    int64_t flush() override { return 0; } // every tool wrote its changes before it ended

  private:
    std::string image; // "image@@offset", mtools' way of naming a partition of an image
    std::map<std::string, std::vector<ListedEntry>> listings; // by path, until a change

    // A tool that changes the partition: every listing kept may be out of date after it,
    // whether it succeeded or not.
    int64_t change(std::vector<std::string> args) {
        listings.clear();
        return run_tool(std::move(args), -1);
    }

    int64_t require_directory(const std::string& path) {
        if (path.empty()) return 0;
        EntryInfo info;
        HOST_TRY(stat(path, info));
        return info.directory ? 0 : failure(ErrorKind::NotADirectory);
    }

    int64_t require_free_name(const std::string& path) {
        if (path.empty()) return failure(ErrorKind::AlreadyExists); // the mount point itself
        std::string parent, name;
        split_parent(path, parent, name);
        HOST_TRY(require_directory(parent));
        EntryInfo info;
        return stat(path, info) == 0 ? failure(ErrorKind::AlreadyExists) : 0;
    }

    int64_t prove_it_fits(const std::string& parent, const std::string& source) {
        const std::string temp = temp_name();
        const std::string temp_path = drive_path(parent.empty() ? temp : parent + "/" + temp);
        const int64_t copied = change({"mcopy", "-i", image, source, temp_path});
        // A partial copy may or may not be there to remove.
        (void)change({"mdel", "-i", image, temp_path});
        return copied;
    }

    static std::string temp_name() {
        return std::string(temp_name_prefix) + std::to_string(getpid()) + "-" +
               std::to_string(++temp_serial);
    }
};

} // namespace

std::unique_ptr<MountedFileSystem> open_fat(const std::string& image, uint64_t offset,
                                            int64_t& result) {
    auto fs = std::make_unique<FatMount>(image + "@@" + std::to_string(offset));
    std::vector<ListedEntry> entries;
    result = fs->list("", entries); // the tools must be able to read it at all
    if (result < 0) return nullptr;
    return fs;
}

} // namespace host
