// Directory creation, whole-file writes and the two clean-ups. Nothing here reports:
// the callers decide which failures matter.
#include "updater/tree_files.h"

#include "runtime/kernel.h"
#include "updater/boot_files.h"
#include "updater/manifest.h"
#include "updater/paths.h"
#include "updater/strict_number.h"

namespace {

inline constexpr Text plain_old_directories[] = {"/EFI/BOOT", "/system", "/apps"};
inline constexpr Text boot_old_directories[] = {"/boot/EFI/BOOT", "/boot/system"};
inline constexpr size_t listing_fields = 4;
inline constexpr size_t old_suffix_bytes = 4;

// The clean-up's own buffer: the 64 KiB one holds only a few hundred lines, and a
// directory of the user's own files can have thousands.
uint8_t listing[large_listing_bytes];

// One line of a directory listing names a file: four fields, two strict numbers, and a
// kind that is not "d".
bool listed_file(Text line, Text& name) {
    Text fields[listing_fields];
    if (split_fields(line, ' ', fields, listing_fields) != listing_fields) return false;
    uint64_t number;
    if (!parse_strict_unsigned(fields[1], UINT64_MAX, number)) return false;
    if (!parse_strict_unsigned(fields[2], UINT64_MAX, number)) return false;
    name = fields[3];
    return !text_equal(fields[0], "d");
}

void remove_old_files_in(Text root, Text directory, void (*unlisted)(Text directory)) {
    PathBuffer path;
    const Result<Text> full = join_path(path, {root, directory});
    if (!full.ok()) return;
    const Result<uint64_t> got = kernel::list_dir(full.value, listing, sizeof listing);
    if (got.error == ErrorKind::TooLarge) unlisted(directory);
    if (!got.ok()) return;
    LineSplitter lines = split_lines(utf8_prefix(listing, got.value));
    Text line;
    Text name;
    while (lines.next(line)) {
        if (!listed_file(line, name) || name.length <= old_suffix_bytes || !ends_in_old(name)) {
            continue;
        }
        // A name written with ".OLD" is removed under the lower-case ending.
        const Text stem = text_slice(name, 0, name.length - old_suffix_bytes);
        PathBuffer old_path;
        const Result<Text> old_file = join_path(old_path, {full.value, "/", stem, ".old"});
        if (old_file.ok()) (void)kernel::remove(old_file.value); // clean-up is best effort
    }
}

// The path without its last "/" and what follows; empty when it has no "/".
Text without_last_component(Text path) {
    size_t slash = path.length;
    while (slash > 0 && path.byte(slash - 1) != '/') slash--;
    return Text(path.data, slash == 0 ? 0 : slash - 1);
}

// Removes root + base + path, then its directories up to root + base while they empty.
// The file's own removal is not looked at: one already gone (an earlier run was cut off
// between it and its directories) still lets the emptied directories go.
void remove_with_directories(Text root, Text base, Text path) {
    PathBuffer buffer;
    const Result<Text> full = join_path(buffer, {root, base, path});
    if (!full.ok()) return;
    const size_t floor = root.length + base.length;
    (void)kernel::remove(full.value); // see above
    for (Text directory = without_last_component(full.value); directory.length >= floor;
         directory = without_last_component(directory)) {
        if (!kernel::remove(directory).ok()) return;
    }
}

} // namespace

ErrorKind make_parent_dirs(Text path, size_t existing_bytes) {
    for (size_t i = existing_bytes + 1; i < path.length; i++) {
        if (path.byte(i) != '/') continue;
        const Result<uint64_t> made = kernel::create(Text(path.data, i), CreateKind::Directory);
        if (!made.ok() && made.error != ErrorKind::AlreadyExists) return made.error;
    }
    return no_error;
}

ErrorKind write_whole_file(Text path, Text bytes) {
    const Result<uint64_t> made = kernel::create(path, CreateKind::File);
    if (!made.ok() && made.error != ErrorKind::AlreadyExists) return made.error;
    return kernel::write_file(path, reinterpret_cast<const uint8_t*>(bytes.data), bytes.length)
        .error;
}

void remove_old_files(Text root, void (*unlisted)(Text directory)) {
    for (const Text& directory : plain_old_directories) {
        remove_old_files_in(root, directory, unlisted);
    }
    if (!has_boot_partition(root)) return;
    for (const Text& directory : boot_old_directories) {
        remove_old_files_in(root, directory, unlisted);
    }
}

void remove_tree_entries(Text root, Text base, const Text* manifest, const Text* extra_paths,
                         size_t extra_count) {
    if (manifest != nullptr) {
        ManifestEntries entries = for_each_entry(*manifest);
        ManifestEntry entry;
        while (entries.next(entry)) remove_with_directories(root, base, entry.path);
    }
    for (size_t i = 0; i < extra_count; i++) remove_with_directories(root, base, extra_paths[i]);
}
