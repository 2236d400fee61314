// The system tree an installation produces: directories first, then the boot files, then
// each tree's plain files in the order the kernel lists them. Nothing is undone after a
// failure: what was copied stays.
#include "installer/system_copy.h"

#include "runtime/boot_partition.h"
#include "runtime/console.h"
#include "runtime/copy.h"
#include "runtime/kernel.h"

namespace {

enum class CopyStep : uint8_t { CreatingDirectory, CopyingFile };

constexpr Text copy_step_texts[] = {
    "creating a directory",
    "copying a file",
};
static_assert(sizeof copy_step_texts / sizeof copy_step_texts[0] ==
              static_cast<size_t>(CopyStep::CopyingFile) + 1);

constexpr Text target_root = "/target";
constexpr Text target_boot = "/target/boot";
constexpr Text boot_partition = "/boot";

// Below "/target", in this order: a parent always before its children.
constexpr Text new_directories[] = {
    "/boot/EFI", "/boot/EFI/BOOT", "/boot/system", "/system", "/apps", "/user",
};

constexpr Text boot_files[] = {"/EFI/BOOT/BOOTX64.EFI", "/system/kernel.bin"};

// The kernel and its initial ram disk reach the target only through the boot partition.
constexpr Text system_skips[] = {"initrd.img", "kernel.bin"};

struct Tree {
    Text path;
    const Text* skips;
    size_t skip_count;
};

constexpr Tree trees[] = {
    {"/system", system_skips, sizeof system_skips / sizeof system_skips[0]},
    {"/apps", nullptr, 0},
    {"/user", nullptr, 0},
};

constexpr size_t listing_fields = 4;
constexpr Text old_suffix = ".old";

uint8_t listing[list_dir_bytes];

CopyOutcome failed(CopyStep step, ErrorKind kind) {
    return {0, {copy_step_texts[static_cast<uint8_t>(step)], kind}};
}

// An unsigned decimal that fits in 64 bits, with one leading "+" allowed.
bool is_listed_number(Text field) {
    if (field.length > 0 && field.byte(0) == '+') field = text_slice(field, 1);
    uint64_t value = 0;
    return parse_decimal(field, value);
}

bool is_old_side_file(Text name) {
    return name.length > old_suffix.length &&
           equal_ignoring_case(text_slice(name, name.length - old_suffix.length), old_suffix);
}

bool is_skipped(Text name, const Text* skips, size_t skip_count) {
    for (size_t i = 0; i < skip_count; i++) {
        if (equal_ignoring_case(name, skips[i])) return true;
    }
    return false;
}

// The pieces joined whole into `buffer`, or false when they do not fit: a shortened
// path would name another file.
template <size_t N>
bool join_whole(char (&buffer)[copy_path_bytes], const Text (&pieces)[N], Text& out) {
    size_t total = 0;
    for (const Text& piece : pieces) total += piece.length;
    if (total > copy_path_bytes) return false;
    out = join_into(buffer, copy_path_bytes, pieces);
    return true;
}

ErrorKind copy_and_show(Text source, Text destination) {
    TRY(copy_file(source, destination));
    console_print("  ");
    console_print(destination);
    console_print("\n");
    return no_error;
}

ErrorKind create_directories() {
    for (const Text& directory : new_directories) {
        char buffer[copy_path_bytes];
        const Text path = join_into(buffer, sizeof buffer, {target_root, directory});
        TRY(kernel::create(path, CreateKind::Directory));
    }
    return no_error;
}

ErrorKind copy_boot_files() {
    const bool from_boot_partition = has_boot_partition("");
    for (const Text& file : boot_files) {
        char source_buffer[copy_path_bytes], destination_buffer[copy_path_bytes];
        const Text source = from_boot_partition ? join_into(source_buffer, sizeof source_buffer,
                                                            {boot_partition, file})
                                                : file;
        const Text destination =
            join_into(destination_buffer, sizeof destination_buffer, {target_boot, file});
        TRY(copy_and_show(source, destination));
    }
    return no_error;
}

ErrorKind copy_tree_file(Text tree, Text name) {
    char source_buffer[copy_path_bytes], destination_buffer[copy_path_bytes];
    Text source, destination;
    if (!join_whole(source_buffer, {tree, "/", name}, source) ||
        !join_whole(destination_buffer, {target_root, source}, destination)) {
        return ErrorKind::TooLarge;
    }
    return copy_and_show(source, destination);
}

// A tree that cannot be listed is passed over; one whose listing does not fit the
// buffer is a failure, since copying only the part that fits would leave out files
// without a word.
ErrorKind copy_tree(const Tree& tree, uint64_t& files) {
    __builtin_memset(listing, 0, sizeof listing);
    const Result<uint64_t> listed = kernel::list_dir(tree.path, listing, sizeof listing);
    if (listed.error == ErrorKind::TooLarge) return ErrorKind::TooLarge;
    if (!listed.ok()) return no_error;
    LineSplitter lines = split_lines(utf8_prefix(listing, listed.value));
    Text line;
    while (lines.next(line)) {
        const Text name = file_to_copy(line, tree.skips, tree.skip_count);
        if (name.empty()) continue;
        TRY(copy_tree_file(tree.path, name));
        files++;
    }
    return no_error;
}

} // namespace

Text file_to_copy(Text line, const Text* skips, size_t skip_count) {
    Text fields[listing_fields];
    if (split_fields(line, ' ', fields, listing_fields) < listing_fields) return {};
    if (!is_listed_number(fields[1]) || !is_listed_number(fields[2])) return {};
    if (text_equal(fields[0], "d")) return {};
    const Text name = fields[3];
    if (is_old_side_file(name) || is_skipped(name, skips, skip_count)) return {};
    return name;
}

CopyOutcome copy_system() {
    if (const ErrorKind e = create_directories(); e != no_error) {
        return failed(CopyStep::CreatingDirectory, e);
    }
    if (const ErrorKind e = copy_boot_files(); e != no_error) {
        return failed(CopyStep::CopyingFile, e);
    }
    uint64_t files = sizeof boot_files / sizeof boot_files[0];
    for (const Tree& tree : trees) {
        if (const ErrorKind e = copy_tree(tree, files); e != no_error) {
            return failed(CopyStep::CopyingFile, e);
        }
    }
    return {files, {"", no_error}};
}
