// The small file-system routines the updater shares: parent directories, whole-file
// writes, the clean-up of the previous update's ".old" files and of the staging files.
#pragma once

#include <stddef.h>

#include "runtime/error.h"
#include "runtime/text.h"

// Creates every directory above the last component; "already exists" is fine. The first
// `existing_bytes` of the path name a directory known to exist (a root), which is not
// created again.
ErrorKind make_parent_dirs(Text path, size_t existing_bytes = 0);

// Creates the file if needed, then replaces its whole content in one call.
ErrorKind write_whole_file(Text path, Text bytes);

// Removes root + directory + "/" + name for every file directly in "/EFI/BOOT", "/system"
// and "/apps" (and in the boot partition's "/boot/EFI/BOOT" and "/boot/system") whose name
// ends in ".old" in any letter case. A directory whose listing does not fit even the large
// listing buffer is given to `unlisted` (its ".old" files stay); other failures are passed
// over.
void remove_old_files(Text root, void (*unlisted)(Text directory));

// Removes root + base + path for every entry path of `manifest` (none when null) and then
// every extra path, and after each the directories above it up to root + base while they
// are empty. Failures end that path's walk and are passed over.
void remove_tree_entries(Text root, Text base, const Text* manifest, const Text* extra_paths,
                         size_t extra_count);
