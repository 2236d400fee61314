// The system tree an installation produces: directories first, then the boot files, then
// each tree in the order the kernel lists it: a directory's plain files, then each of its
// subdirectories in turn. Nothing is undone after a failure: what was copied stays.
//
// The walk allocates nothing: one arena holds the listings of the directories on the
// current path. A directory's listing is read into the arena above its parent's, its
// files are copied, and it is then cut down in place to the names of its subdirectories,
// which is all the walk needs to keep while it descends into them.
#include "installer/system_copy.h"

#include "runtime/boot_partition.h"
#include "runtime/console.h"
#include "runtime/copy.h"
#include "runtime/count_of.h"
#include "runtime/kernel.h"

namespace {

enum class CopyStep : uint8_t { CreatingDirectory, CopyingFile, ListingDirectory };

constexpr Text copy_step_texts[] = {
    "creating a directory",
    "copying a file",
    "listing a directory",
};
static_assert(count_of(copy_step_texts) == count_through(CopyStep::ListingDirectory));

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

enum class Depth : uint8_t { PlainFilesOnly, WholeTree };

struct Tree {
    Text path;
    const Text* skips; // names passed over directly in the tree, not further down
    size_t skip_count;
    Depth depth;
};

// "/system" and "/apps" are copied whole, since a release may put files at any depth.
// The homes below "/user" are the accounts step's to make, for the new system's users.
constexpr Tree trees[] = {
    {"/system", system_skips, count_of(system_skips), Depth::WholeTree},
    {"/apps", nullptr, 0, Depth::WholeTree},
    {"/user", nullptr, 0, Depth::PlainFilesOnly},
};

constexpr size_t listing_fields = 4;
constexpr Text old_suffix = ".old";

// Every level of a path adds at least "/" and one byte to it.
constexpr size_t levels_max = copy_path_bytes / 2;

uint8_t listing_arena[large_listing_bytes];

// One directory on the current path: its subdirectory names in the arena, the next one
// to enter, and the length of the source path that names the directory itself.
struct Level {
    size_t names_end;
    size_t next;
    size_t source_length;
};
Level levels[levels_max + 1];
char source_path[copy_path_bytes];

struct StepFailure {
    CopyStep step;
    ErrorKind kind;
};
constexpr StepFailure no_step_failure = {CopyStep::CopyingFile, no_error};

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

// The size of the file at `path` from its stat line, or false.
bool file_size_of(Text path, uint64_t& size) {
    uint8_t answer[stat_bytes];
    const Result<uint64_t> got = kernel::stat(path, answer, sizeof answer);
    Text fields[3];
    return got.ok() && split_fields(utf8_prefix(answer, got.value), ' ', fields, 3) == 3 &&
           parse_decimal(fields[1], size);
}

// A file the new root has no room for is named with the room it needed, so that the user
// knows what does not fit rather than only that something did not.
void show_no_room(Text source, Text destination) {
    console_print("  ");
    console_print(destination);
    uint64_t size = 0;
    if (file_size_of(source, size)) {
        console_print(": ");
        print_decimal(size);
        console_print(" bytes");
    }
    console_print(", no room left for it on the new disk\n");
}

ErrorKind copy_and_show(Text source, Text destination) {
    if (const ErrorKind e = copy_file(source, destination); e != no_error) {
        if (e == ErrorKind::NoSpaceLeft) show_no_room(source, destination);
        return e;
    }
    console_print("  ");
    console_print_visible(destination);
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

// The four fields of a listing line with its two numbers, or false.
bool listed_fields(Text line, Text (&fields)[listing_fields]) {
    return split_fields(line, ' ', fields, listing_fields) == listing_fields &&
           is_listed_number(fields[1]) && is_listed_number(fields[2]);
}

ErrorKind copy_tree_file(Text directory, Text name) {
    char source_buffer[copy_path_bytes], destination_buffer[copy_path_bytes];
    Text source, destination;
    if (!join_whole(source_buffer, {directory, "/", name}, source) ||
        !join_whole(destination_buffer, {target_root, source}, destination)) {
        return ErrorKind::TooLarge;
    }
    return copy_and_show(source, destination);
}

// Lists `directory` into the arena at `start`, copies its plain files and keeps the names
// of its subdirectories (each followed by "\n") from `start` on; their end is the result.
// Names are moved down over the listing they were read from, never past the line that is
// being read, so the rest of the listing stays intact.
Result<size_t> copy_directory_files(Text directory, size_t start, const Tree& tree, bool top,
                                    uint64_t& files, StepFailure& failure) {
    const Result<uint64_t> listed =
        kernel::list_dir(directory, listing_arena + start, sizeof listing_arena - start);
    if (!listed.ok()) {
        failure = {CopyStep::ListingDirectory, listed.error};
        return listed.error;
    }
    size_t names_end = start;
    LineSplitter lines = split_lines(utf8_prefix(listing_arena + start, listed.value));
    Text line;
    while (lines.next(line)) {
        Text fields[listing_fields];
        if (!listed_fields(line, fields)) continue;
        if (text_equal(fields[0], "d")) {
            if (tree.depth == Depth::PlainFilesOnly) continue;
            __builtin_memmove(listing_arena + names_end, fields[3].data, fields[3].length);
            names_end += fields[3].length;
            listing_arena[names_end++] = '\n';
            continue;
        }
        const Text name = file_to_copy(line, top ? tree.skips : nullptr, top ? tree.skip_count : 0);
        if (name.empty()) continue;
        if (const ErrorKind e = copy_tree_file(directory, name); e != no_error) {
            failure = {CopyStep::CopyingFile, e};
            return e;
        }
        files++;
    }
    return names_end;
}

// Appends "/" and the name to the source path of the directory at `level`, and makes the
// same directory on the target.
Result<Text> enter_directory(size_t level, Text name, StepFailure& failure) {
    const size_t length = levels[level].source_length;
    if (level + 1 > levels_max || length + 1 + name.length > copy_path_bytes) {
        failure = {CopyStep::CreatingDirectory, ErrorKind::TooLarge};
        return ErrorKind::TooLarge;
    }
    source_path[length] = '/';
    __builtin_memcpy(source_path + length + 1, name.data, name.length);
    const Text source(source_path, length + 1 + name.length);
    char destination_buffer[copy_path_bytes];
    Text destination;
    ErrorKind made = ErrorKind::TooLarge;
    if (join_whole(destination_buffer, {target_root, source}, destination)) {
        made = kernel::create(destination, CreateKind::Directory).error;
    }
    if (made != no_error) {
        failure = {CopyStep::CreatingDirectory, made};
        return made;
    }
    return source;
}

// The next subdirectory name of the directory at `level`, or false when all were entered.
bool next_subdirectory(size_t level, Text& name) {
    Level& at = levels[level];
    if (at.next >= at.names_end) return false;
    size_t end = at.next;
    while (listing_arena[end] != '\n') end++;
    name = Text(reinterpret_cast<const char*>(listing_arena + at.next), end - at.next);
    at.next = end + 1;
    return true;
}

// A tree that is missing is passed over. Any other listing that fails (one that does not
// fit the arena included) ends the copy, since going on would leave out files without a
// word; so does a subdirectory that vanished between its parent's listing and its own.
StepFailure copy_tree(const Tree& tree, uint64_t& files) {
    StepFailure failure = no_step_failure;
    __builtin_memcpy(source_path, tree.path.data, tree.path.length);
    const Result<size_t> top = copy_directory_files(tree.path, 0, tree, true, files, failure);
    if (!top.ok()) {
        const bool missing =
            failure.step == CopyStep::ListingDirectory &&
            (top.error == ErrorKind::NotFound || top.error == ErrorKind::NotADirectory);
        return missing ? no_step_failure : failure;
    }
    levels[0] = {top.value, 0, tree.path.length};
    size_t depth = 0;
    for (;;) {
        Text name;
        if (!next_subdirectory(depth, name)) {
            if (depth == 0) return no_step_failure;
            depth--;
            continue;
        }
        const Result<Text> source = enter_directory(depth, name, failure);
        if (!source.ok()) return failure;
        const size_t start = levels[depth].names_end;
        const Result<size_t> names =
            copy_directory_files(source.value, start, tree, false, files, failure);
        if (!names.ok()) return failure;
        depth++;
        levels[depth] = {names.value, start, source.value.length};
    }
}

} // namespace

Text file_to_copy(Text line, const Text* skips, size_t skip_count) {
    Text fields[listing_fields];
    if (!listed_fields(line, fields) || text_equal(fields[0], "d")) return {};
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
    uint64_t files = count_of(boot_files);
    for (const Tree& tree : trees) {
        if (const StepFailure f = copy_tree(tree, files); f.kind != no_error) {
            return failed(f.step, f.kind);
        }
    }
    return {files, {"", no_error}};
}
