// The apply: each file's change is ordered so that a stop at any point, a power cut too,
// leaves every file of the system whole under its own name, old or new: a replaced file's
// previous content is copied to ".old" and the new one committed over the name, which
// therefore never stands empty. A later run of the same update then finds every file done
// or still to do.
#include "updater/apply.h"

#include "runtime/copy.h"
#include "runtime/kernel.h"
#include "updater/boot_files.h"
#include "updater/io_buffer.h"
#include "updater/paths.h"
#include "updater/tree_files.h"

namespace {

inline constexpr Text manifest_old_path = "/system/manifest.txt.old";

ErrorKind copy_release_file(Text src, Text dest) {
    return copy_file_with(src, dest, io_buffer, io_buffer_bytes);
}

// Removes an earlier dest + ".old" (one that is missing is as good).
ErrorKind remove_old_side_file(Text old_path) {
    const Result<uint64_t> removed = kernel::remove(old_path);
    return removed.ok() || removed.error == ErrorKind::NotFound ? no_error : removed.error;
}

// A dropped file: dest goes to its name + ".old".
ErrorKind move_aside(Text dest, Text name) {
    PathBuffer old_buffer;
    TRY(remove_old_side_file(TRY(join_path(old_buffer, {dest, old_suffix}))));
    PathBuffer name_buffer;
    const Text old_name = TRY(join_path(name_buffer, {name, old_suffix}));
    return kernel::rename(dest, old_name).error;
}

// A replaced file: its content is copied to dest + ".old" and the new one committed over
// dest. A rename aside would leave the name empty until the new copy is committed, and a
// power cut there would leave the system without that file (its kernel, its loader, the
// updater itself). The price is one more read and write of the old content.
ErrorKind replace_file(Text src, Text dest) {
    PathBuffer old_buffer;
    const Text old_path = TRY(join_path(old_buffer, {dest, old_suffix}));
    TRY(remove_old_side_file(old_path));
    TRY(copy_release_file(dest, old_path));
    return copy_release_file(src, dest);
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
    return replace_file(src, dest);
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
