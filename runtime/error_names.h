// The error kinds' names, spelled as their enumerators: how tests and test settings name a
// kind (HALVEX_FAULT's actions, the kernel contract's answers). Programs show messages,
// never these names.
#pragma once

#include "runtime/count_of.h"
#include "runtime/error.h"
#include "runtime/text.h"

inline constexpr Text error_kind_names[] = {
    "InvalidArgument", "NotFound",           "NotADirectory", "IsADirectory",
    "TooLarge",        "InvalidPath",        "IoError",       "FileSystemCorrupt",
    "NotSupported",    "ReadOnlyFileSystem", "AlreadyExists", "InvalidName",
    "NoSpaceLeft",     "DirectoryNotEmpty",  "DiskInUse",     "ConnectionRefused",
    "ConnectionReset", "TimedOut",           "NoNetwork",     "AllConnectionsInUse",
    "NotAProgram",     "OutOfMemory",        "NotPermitted",  "BadHttpAnswer",
    "UnknownError",
};
static_assert(count_of(error_kind_names) == error_kind_count);
