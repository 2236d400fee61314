// Classification of files and the plan: every kind decided from digests alone, so that a
// file the user edited is never overwritten, and a plan line printed per changed file.
#include "updater/plan.h"

#include "runtime/console.h"
#include "runtime/count_of.h"
#include "updater/boot_files.h"
#include "updater/digest.h"
#include "updater/io_buffer.h"
#include "updater/paths.h"
#include "updater/version.h"

namespace {

struct PlanLabel {
    Text label;
    Text ending;
};
constexpr PlanLabel plan_labels[] = {
    {"", ""},
    {"  replace ", "\n"},
    {"  add     ", "\n"},
    {"  keep    ", " (edited, the new version is written as .new)\n"},
    {"  remove  ", "\n"},
};
static_assert(count_of(plan_labels) == plan_kind_count);

// A name may have 64 characters, and the side files add four.
constexpr Text no_room_for_side_file =
    "a name of more than 60 characters leaves no room for .old or .new, refusing it";
static_assert(name_characters_max - side_suffix_characters == 60); // as the message says

// A walk moves through these in order and never back.
enum PlanPhase : uint8_t { NewEntries, DroppedEntries, VersionEntry, Done };

// The digest of the target file at its location, or Missing.
Result<FileDigest> target_digest(Text root, Text path) {
    PathBuffer location;
    const Text target = TRY(boot_location(root, path, location));
    const FileDigest digest = hash_file(target, io_buffer, io_buffer_bytes);
    // Missing is passed on as a digest kind, not an error: it means Add for a new entry and
    // Unchanged for a dropped one.
    if (digest.kind == FileDigestKind::Error) return digest.error;
    return digest;
}

// Passes over the version file, which gets its own phase at the end of the walk.
bool next_new_entry(PlanWalk& walk, ManifestEntry& entry) {
    while (walk.entries.next(entry)) {
        if (!text_equal(entry.path, version_file_path)) return true;
    }
    return false;
}

bool next_dropped_entry(PlanWalk& walk, ManifestEntry& entry) {
    Text unused;
    while (walk.entries.next(entry)) {
        if (!find_entry_digest(walk.new_manifest, entry.path, unused)) return true;
    }
    return false;
}

// The index rises only when an item is handed out, so it runs on without gaps across the phases.
// The result is always true, so that next can return it directly.
bool take(PlanWalk& walk, const ManifestEntry& entry, bool dropped, PlanItem& item) {
    item = {entry.path, entry.digest, dropped, walk.next_index++};
    return true;
}

// Prints the plan line of a changed file and records an addition.
FileFailure record(PlanCounts& counts, AddedList& added, PlanKind kind, Text path) {
    count_of(counts, kind)++;
    if (kind == PlanKind::Unchanged) return no_failure;
    const PlanLabel& label = plan_labels[static_cast<uint8_t>(kind)];
    console_print(label.label);
    console_print_visible(path);
    console_print(label.ending);
    if (kind == PlanKind::Add && !append_added_path(added, path)) {
        return {path, ErrorKind::TooLarge};
    }
    return no_failure;
}

} // namespace

uint64_t changed_files(const PlanCounts& counts) {
    uint64_t total = 0;
    // Starts at 1 to leave out Unchanged, whose value is 0.
    for (size_t kind = 1; kind < plan_kind_count; kind++) total += counts.by_kind[kind];
    return total;
}

// With installed digest A and new digest B, a file that hashes to B is Unchanged, one at A is
// Replace, and one at any other digest is Keep, as the user must have edited it.
Result<PlanKind> classify_entry(Text root, Text path, Text new_digest,
                                InstalledManifest installed) {
    const FileDigest digest = TRY(target_digest(root, path));
    if (digest.kind == FileDigestKind::Missing) return PlanKind::Add;
    const Text actual = file_digest_text(digest);
    if (digest_matches(actual, new_digest)) return PlanKind::Unchanged;
    // With no installed manifest an edit can't be told from an old release, so every differing
    // file is replaced.
    if (installed == nullptr) return PlanKind::Replace;
    Text previous;
    if (find_entry_digest(*installed, path, previous) && digest_matches(actual, previous)) {
        return PlanKind::Replace;
    }
    // The version file names the system that is installed; it is never the user's to keep.
    return text_equal(path, version_file_path) ? PlanKind::Replace : PlanKind::Keep;
}

Result<PlanKind> classify_removal(Text root, Text path, Text installed_digest) {
    const FileDigest digest = TRY(target_digest(root, path));
    // Only a file still as installed is removed; an edited or already missing one is left alone
    // and gets no plan line.
    if (digest.kind == FileDigestKind::Digest &&
        digest_matches(file_digest_text(digest), installed_digest)) {
        return PlanKind::Remove;
    }
    return PlanKind::Unchanged;
}

PlanWalk walk_plan(Text new_manifest, InstalledManifest installed) {
    return PlanWalk{new_manifest, installed, NewEntries, for_each_entry(new_manifest), 0};
}

bool PlanWalk::next(PlanItem& item) {
    ManifestEntry entry;
    if (phase == NewEntries) {
        // A phase that runs dry falls through to the next within the same call, so false means the
        // whole walk has ended.
        if (next_new_entry(*this, entry)) return take(*this, entry, false, item);
        phase = DroppedEntries;
        entries = for_each_entry(installed != nullptr ? *installed : Text());
    }
    if (phase == DroppedEntries) {
        if (next_dropped_entry(*this, entry)) return take(*this, entry, true, item);
        phase = VersionEntry;
    }
    if (phase != VersionEntry) return false;
    // Set before the lookup, so the version file comes at most once, and a manifest without it
    // simply ends the walk.
    phase = Done;
    entry.path = version_file_path;
    return find_entry_digest(new_manifest, version_file_path, entry.digest) &&
           take(*this, entry, false, item);
}

Result<PlanKind> classify_item(Text root, const PlanItem& item, InstalledManifest installed) {
    if (item.dropped) return classify_removal(root, item.path, item.digest);
    return classify_entry(root, item.path, item.digest, installed);
}

void clear_memo(UnchangedMemo& memo) {
    for (uint8_t& byte : memo.bits) byte = 0;
}

void remember_unchanged(UnchangedMemo& memo, size_t index) {
    // Index 10 sets bit 2 of byte 1. An index past the memo is not recorded, and was_unchanged
    // then answers false for it.
    if (index < plan_items_max) memo.bits[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
}

bool was_unchanged(const UnchangedMemo& memo, size_t index) {
    return index < plan_items_max && (memo.bits[index / 8] >> (index % 8)) & 1u;
}

PlanResult make_plan(Text root, Text new_manifest, InstalledManifest installed, AddedList& added,
                     UnchangedMemo& memo) {
    PlanResult result{{}, no_failure};
    clear_memo(memo);
    PlanWalk walk = walk_plan(new_manifest, installed);
    PlanItem item;
    while (walk.next(item)) {
        const Result<PlanKind> kind = classify_item(root, item, installed);
        if (!kind.ok()) {
            result.failure = {item.path, kind.error};
            return result;
        }
        if (kind.value == PlanKind::Unchanged) remember_unchanged(memo, item.index);
        // A file the update changes gets a side file now or at the next update: a name
        // without room for ".old" would stop that update half-way, for good.
        if (kind.value != PlanKind::Unchanged &&
            !leaves_room_for_side_file(file_name_of(item.path))) {
            result.failure = {item.path, ErrorKind::InvalidName, no_room_for_side_file};
            return result;
        }
        result.failure = record(result.counts, added, kind.value, item.path);
        if (!result.failure.ok()) return result;
    }
    return result;
}
