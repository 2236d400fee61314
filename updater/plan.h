// The installation plan: what happens to every file of the system, decided from the new
// manifest, the installed manifest and the files on the target. The plan's order (new
// entries, then dropped ones, then the version file) is also the order of the apply.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/count_of.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "updater/added_list.h"
#include "updater/manifest.h"

enum class PlanKind : uint8_t { Unchanged, Replace, Add, Keep, Remove };
inline constexpr size_t plan_kind_count = count_through(PlanKind::Remove);

struct PlanCounts {
    uint64_t by_kind[plan_kind_count];
};

inline uint64_t& count_of(PlanCounts& counts, PlanKind kind) {
    return counts.by_kind[static_cast<uint8_t>(kind)];
}
// Replace, add, keep and remove together: the files the update changes.
uint64_t changed_files(const PlanCounts& counts);

// A step that failed on one file: its system path and the kind.
struct FileFailure {
    Text path;
    ErrorKind error;
    Text message = Text(); // said instead of the kind's message when not empty
    bool ok() const { return error == no_error; }
};
inline constexpr FileFailure no_failure = {Text(), no_error};

// The installed manifest, or none when the target has no "/system/manifest.txt".
using InstalledManifest = const Text*;

Result<PlanKind> classify_entry(Text root, Text path, Text new_digest, InstalledManifest installed);
Result<PlanKind> classify_removal(Text root, Text path, Text installed_digest);

// One file in plan order. A dropped file is one the installed manifest has and the new
// one lacks; its digest is the installed one.
struct PlanItem {
    Text path;
    Text digest;
    bool dropped;
    size_t index; // position in plan order, from 0
};

// Walks the plan order: `while (walk.next(item))`.
struct PlanWalk {
    Text new_manifest;
    InstalledManifest installed;
    uint8_t phase;
    ManifestEntries entries;
    size_t next_index;
    bool next(PlanItem& item);
};
PlanWalk walk_plan(Text new_manifest, InstalledManifest installed);

Result<PlanKind> classify_item(Text root, const PlanItem& item, InstalledManifest installed);

// The files the plan found unchanged, by plan index, so that the apply does not read
// them a second time. A manifest of 16384 bytes has at most 8192 entries.
inline constexpr size_t plan_items_max = 2 * (manifest_bytes / 2) + 1;
struct UnchangedMemo {
    uint8_t bits[(plan_items_max + 7) / 8];
};
void clear_memo(UnchangedMemo& memo);
void remember_unchanged(UnchangedMemo& memo, size_t index);
bool was_unchanged(const UnchangedMemo& memo, size_t index);

struct PlanResult {
    PlanCounts counts;
    FileFailure failure;
};

// Classifies every file, prints a line per file that changes and appends every added
// path to `added`. The first failure ends the plan.
PlanResult make_plan(Text root, Text new_manifest, InstalledManifest installed, AddedList& added,
                     UnchangedMemo& memo);
