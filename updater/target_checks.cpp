// The checks before anything changes: one stat per directory on the way to every place the
// update writes (a directory already passed is not asked again), and the length of every
// path the update will build.
#include "updater/target_checks.h"

#include "runtime/count_of.h"
#include "runtime/kernel.h"
#include "updater/apply.h"
#include "updater/boot_files.h"
#include "updater/download.h"
#include "updater/manifest.h"
#include "updater/paths.h"
#include "updater/url.h"

namespace {

enum class Problem : uint8_t { Link, TooLong };

constexpr Text problem_messages[] = {
    "a symbolic link, which the update never writes through, refusing it",
    "the path with the root, or its .old or .new, would be longer than 256 bytes, refusing it",
};
static_assert(count_of(problem_messages) == count_through(Problem::TooLong));
static_assert(path_bytes == 256); // as the message says

constexpr Text link_kind = "l";
constexpr Text staged_paths[] = {"/system/download/system/manifest.txt",
                                 "/system/download/system/version.txt"};
constexpr Text fetched_paths[] = {"/system/fetched/manifest.txt", "/system/fetched/manifest.sig",
                                  "/system/fetched/version.txt"};
constexpr Text written_system_files[] = {"/system/manifest.txt", "/system/manifest.txt.old",
                                         "/system/added.txt"};
constexpr Text cleaned_directories[] = {"/EFI/BOOT", "/system", "/apps", "/boot/EFI/BOOT",
                                        "/boot/system"};

// The system path the problem names outlives the check that found it.
PathBuffer problem_path_buffer;
// The directory below the root checked last, whose every component is known not to be a
// link: the next path in it needs a stat for what lies below it only.
PathBuffer checked_buffer;
Text checked;

TargetProblem problem_at(Text path, Text message) {
    const Text kept = join_into(problem_path_buffer.bytes, path_bytes, {path});
    return {kept, message};
}
TargetProblem problem_at(Text path, Problem problem) {
    return problem_at(path, problem_messages[static_cast<size_t>(problem)]);
}
// A look-up that failed for another reason than the length stops the check with its kind.
TargetProblem problem_at(Text path, ErrorKind kind) {
    if (kind == ErrorKind::TooLarge) return problem_at(path, Problem::TooLong);
    return problem_at(path, error_message(kind));
}

constexpr TargetProblem no_problem = {Text(), Text()};

bool is_link(Text stat_answer) {
    const size_t blank = find_byte(stat_answer, ' ');
    return text_equal(text_slice(stat_answer, 0, blank), link_kind);
}

// True when `path` begins with the directory `directory` (or is it).
bool within(Text path, Text directory) {
    return starts_with(path, directory) &&
           (path.length == directory.length || path.byte(directory.length) == '/');
}

// Asks the kernel about root + each leading part of `below` ("/a", "/a/b", ... and the whole):
// a link is refused; the first part that does not exist ends the walk, since what is made
// there is made by the update as a directory or a file.
TargetProblem refuse_links(Text root, Text below) {
    size_t start = within(below, checked) && !checked.empty() ? checked.length + 1 : 1;
    for (size_t end = start; end <= below.length; end++) {
        if (end < below.length && below.byte(end) != '/') continue;
        const Text part = text_slice(below, 0, end);
        PathBuffer buffer;
        const Result<Text> full = join_path(buffer, {root, part});
        if (!full.ok()) return problem_at(below, Problem::TooLong);
        uint8_t answer[stat_bytes];
        const Result<uint64_t> got = kernel::stat(full.value, answer, sizeof answer);
        if (got.error == ErrorKind::NotFound || got.error == ErrorKind::NotADirectory) break;
        if (!got.ok()) return problem_at(part, got.error);
        if (is_link(text_of(answer, got.value))) return problem_at(part, Problem::Link);
        if (end < below.length) checked = join_into(checked_buffer.bytes, path_bytes, {part});
    }
    return no_problem;
}

// Whether a place also gets the side files ".old" and ".new" beside it.
enum class SideFiles : uint8_t { Beside, None };

// `system_path` under root: it fits (with the side files' bytes where they go), and no link
// leads to it. `location_below` is the place the update writes without the root (root +
// "/boot" + path for a boot file on a boot partition).
TargetProblem check_written(Text root, Text system_path, Text location_below,
                            SideFiles side = SideFiles::Beside) {
    static_assert(old_suffix.length == new_suffix.length);
    const size_t extra = side == SideFiles::Beside ? old_suffix.length : 0;
    if (root.length + location_below.length + extra > path_bytes) {
        return problem_at(system_path, Problem::TooLong);
    }
    return refuse_links(root, location_below);
}

TargetProblem check_item(Text root, Text source, Text base_url, Text path) {
    PathBuffer located;
    const Result<Text> dest = boot_location(root, path, located);
    if (!dest.ok()) return problem_at(path, dest.error);
    const TargetProblem written = check_written(root, path, text_slice(dest.value, root.length));
    if (written.found()) return written;
    PathBuffer source_location;
    const Result<Text> src = boot_location(source, path, source_location);
    if (!src.ok()) return problem_at(path, src.error);
    if (base_url.empty()) return no_problem;
    // Fetch mode: the file is also written at its staging path, fetched from its URL.
    if (base_url.length + path.length > file_url_bytes) return problem_at(path, Problem::TooLong);
    PathBuffer staged;
    const Result<Text> staging = join_path(staged, {download_directory, path});
    if (!staging.ok()) return problem_at(path, Problem::TooLong);
    return check_written(root, path, staging.value, SideFiles::None);
}

struct Normalised {
    Text text;
    bool fits;
};
PathBuffer first_normal;
PathBuffer second_normal;

// The path as "/a/b" ("" for "/"): no empty or "." component, each ".." taking the one
// before it (none above "/"). A form longer than a path buffer does not fit.
Normalised normalise(Text path, PathBuffer& out) {
    size_t length = 0;
    for (size_t start = 0; start <= path.length;) {
        const size_t end = find_byte(path, '/', start);
        const Text part(path.data + start, end - start);
        start = end + 1;
        if (part.empty() || text_equal(part, ".")) continue;
        if (text_equal(part, "..")) {
            while (length > 0 && out.bytes[length - 1] != '/') length--;
            if (length > 0) length--;
            continue;
        }
        if (length + 1 + part.length > path_bytes) return {Text(), false};
        out.bytes[length++] = '/';
        __builtin_memcpy(out.bytes + length, part.data, part.length);
        length += part.length;
    }
    return {Text(out.bytes, length), true};
}

template <size_t N>
TargetProblem check_all_written(Text root, const Text (&paths)[N],
                                SideFiles side = SideFiles::Beside) {
    for (const Text& path : paths) {
        const TargetProblem problem = check_written(root, path, path, side);
        if (problem.found()) return problem;
    }
    return no_problem;
}

} // namespace

TargetProblem check_fetch_directories(Text root) {
    checked = Text();
    const TargetProblem staged = check_all_written(root, staged_paths, SideFiles::None);
    return staged.found() ? staged : check_all_written(root, fetched_paths, SideFiles::None);
}

TargetProblem check_target_paths(Text root, Text source, Text base_url, Text new_manifest,
                                 InstalledManifest installed) {
    checked = Text();
    PlanWalk walk = walk_plan(new_manifest, installed);
    PlanItem item;
    while (walk.next(item)) {
        const TargetProblem problem = check_item(root, source, base_url, item.path);
        if (problem.found()) return problem;
    }
    const TargetProblem files = check_all_written(root, written_system_files);
    return files.found() ? files : check_all_written(root, cleaned_directories);
}

bool same_place(Text a, Text b) {
    const Normalised first = normalise(a, first_normal);
    const Normalised second = normalise(b, second_normal);
    if (!first.fits || !second.fits) return text_equal(a, b);
    return text_equal(first.text, second.text);
}
