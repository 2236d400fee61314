// The system copy: the top directories of an installed system below "/target", the
// running system's two boot files onto the new EFI system partition ("/target/boot"),
// and into the new root the whole trees of "/system" and "/apps" and the plain files of
// "/user". Listings go through one static arena of large_listing_bytes (runtime/kernel.h):
// a directory of 20,000 entries fits whatever its names, and a walk as deep as a path
// allows holds only the subdirectory names of the directories above it.
#pragma once

#include <stdint.h>

#include "installer/target_disk.h"

inline constexpr size_t copy_path_bytes = 256;

// The number of files copied (the two boot files included), or the failed step.
struct CopyOutcome {
    uint64_t files;
    StepError error; // kind no_error: the copy is complete
};

// Prints "  " and the destination for every file copied. The failed step is "creating a
// directory", "copying a file" or "listing a directory".
CopyOutcome copy_system();

// One line of a directory listing names a plain file to copy: four fields, two numbers,
// not a directory, not an ".old" side file, not on the tree's skip list. The name, or an
// empty text when the line is passed over.
Text file_to_copy(Text line, const Text* skips, size_t skip_count);
