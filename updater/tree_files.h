// The small file-system routines the updater shares: parent directories, whole-file
// writes, the clean-up of the previous update's ".old" files and of the staging files.
#pragma once

#include <stddef.h>

#include "runtime/error.h"
#include "runtime/text.h"

// Creates every directory above the last component; "already exists" is fine.
ErrorKind make_parent_dirs(Text path);

// Creates the file if needed, then replaces its whole content in one call.
ErrorKind write_whole_file(Text path, Text bytes);

// Removes root + directory + "/" + name for every file directly in "/EFI/BOOT", "/system"
// and "/apps" (and in the boot partition's "/boot/EFI/BOOT" and "/boot/system") whose name
// ends in ".old" in any letter case. Failures are passed over.
void remove_old_files(Text root);

// Removes root + base + path for every entry path of `manifest` (none when null) and then
// every extra path, and after each the directories above it up to root + base while they
// are empty. Failures end that path's walk and are passed over.
void remove_tree_entries(Text root, Text base, const Text* manifest, const Text* extra_paths,
                         size_t extra_count);
