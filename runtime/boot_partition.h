// Whether a root keeps its boot files on a boot partition: it does when prefix +
// "/boot/system" is a directory. The updater places a release's boot files by it, and the
// installer finds the running system's boot files by it.
#pragma once

#include "runtime/error.h"
#include "runtime/text.h"

// True when prefix + "/boot/system" is a directory; any failure of the look-up is false.
bool has_boot_partition(Text prefix);

// The same question for placing files: "not found" and "not a directory" are a plain
// answer, any other failure of the look-up is returned, so a file is never put at its
// plain path only because the boot partition could not be examined. TooLarge when the
// prefix leaves no room for the directory's path.
Result<bool> boot_partition_state(Text prefix);
