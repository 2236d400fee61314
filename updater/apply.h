// Applying the plan: every file classified again and then replaced, added, kept beside
// as ".new" or removed, each replaced or removed file moved aside to ".old" first; and
// installing the new manifest last, with the previous one kept as ".old".
#pragma once

#include "runtime/error.h"
#include "runtime/text.h"
#include "updater/plan.h"

inline constexpr Text old_suffix = ".old";
inline constexpr Text new_suffix = ".new";

ErrorKind apply_entry(PlanKind kind, Text root, Text source, Text path);

// Stops at the first failure. Files the plan found unchanged (`memo`) are not read again,
// except those named like ".old" files, which the clean-up before the apply may remove.
FileFailure apply_plan(Text root, Text source, Text new_manifest, InstalledManifest installed,
                       const UnchangedMemo& memo);

// Keeps a differing installed manifest as "/system/manifest.txt.old", then writes the new.
FileFailure install_manifest(Text root, Text new_manifest, InstalledManifest installed);
