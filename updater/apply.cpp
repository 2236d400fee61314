// The apply: each file's change is ordered so that a stop at any point leaves either the
// previous content in place or in ".old", never neither; a later run of the same update
// then finds every file done, missing (it is added) or still to do.
#include "updater/apply.h"

#include "runtime/copy.h"
#include "runtime/kernel.h"
#include "updater/boot_files.h"
#include "updater/io_buffer.h"
#include "updater/paths.h"
#include "updater/tree_files.h"

namespace {

inline constexpr Text manifest_old_path = "/system/manifest.txt.old";

// Removes an earlier dest + ".old", then renames dest to its name + ".old".
ErrorKind move_aside(Text dest, Text name) {
    PathBuffer old_buffer;
    const Text old_path = TRY(join_path(old_buffer, {dest, old_suffix}));
    const Result<uint64_t> removed = kernel::remove(old_path);
    if (!removed.ok() && removed.error != ErrorKind::NotFound) return removed.error;
    PathBuffer name_buffer;
    const Text old_name = TRY(join_path(name_buffer, {name, old_suffix}));
    return kernel::rename(dest, old_name).error;
}

ErrorKind copy_release_file(Text src, Text dest) {
    return copy_file_with(src, dest, io_buffer, io_buffer_bytes);
}

// A release may bring directories the target does not have yet; they are made inside the
// root, never above it.
ErrorKind copy_into_tree(Text root, Text src, Text dest) {
    TRY(make_parent_dirs(dest, root.length));
    return copy_release_file(src, dest);
}

bool may_skip(const UnchangedMemo& memo, const PlanItem& item) {
    return was_unchanged(memo, item.index) && !ends_in_old(file_name_of(item.path));
}

} // namespace

ErrorKind apply_entry(PlanKind kind, Text root, Text source, Text path) {
    if (kind == PlanKind::Unchanged) return no_error;
    PathBuffer dest_buffer;
    const Text dest = TRY(boot_location(root, path, dest_buffer));
    const Text name = file_name_of(path);
    if (kind == PlanKind::Remove) return move_aside(dest, name);
    PathBuffer src_buffer;
    const Text src = TRY(boot_location(source, path, src_buffer));
    if (kind == PlanKind::Keep) {
        PathBuffer new_buffer;
        return copy_into_tree(root, src, TRY(join_path(new_buffer, {dest, new_suffix})));
    }
    if (kind == PlanKind::Add) return copy_into_tree(root, src, dest);
    TRY(move_aside(dest, name));
    return copy_release_file(src, dest);
}

FileFailure apply_plan(Text root, Text source, Text new_manifest, InstalledManifest installed,
                       const UnchangedMemo& memo) {
    PlanWalk walk = walk_plan(new_manifest, installed);
    PlanItem item;
    while (walk.next(item)) {
        if (may_skip(memo, item)) continue;
        const Result<PlanKind> kind = classify_item(root, item, installed);
        if (!kind.ok()) return {item.path, kind.error};
        const ErrorKind applied = apply_entry(kind.value, root, source, item.path);
        if (applied != no_error) return {item.path, applied};
    }
    return no_failure;
}

FileFailure install_manifest(Text root, Text new_manifest, InstalledManifest installed) {
    PathBuffer path;
    if (installed != nullptr && !text_equal(*installed, new_manifest)) {
        const Result<Text> old_path = join_path(path, {root, manifest_old_path});
        if (!old_path.ok()) return {manifest_path, old_path.error};
        const ErrorKind kept = write_whole_file(old_path.value, *installed);
        if (kept != no_error) return {manifest_path, kept};
    }
    const Result<Text> target = join_path(path, {root, manifest_path});
    if (!target.ok()) return {manifest_path, target.error};
    const ErrorKind written = write_whole_file(target.value, new_manifest);
    return written == no_error ? no_failure : FileFailure{manifest_path, written};
}
