// The frame settings of `update`.
#pragma once

#include "runtime/frame.h"

inline constexpr ProgramSettings update_settings = {
    "update [root] | update --from <source> [root]",
    "Installs the release 'fetch' found on the update server onto [root] (default: the running "
    "system), or with --from the system in <source>, e.g. 'update --from / /nvme0p1' from the USB "
    "stick. Replaced files are kept as <name>.old for 'rollback', edited ones stay and get the new "
    "version as <name>.new. Asks for confirmation (y). 'fetch' and 'rollback' are commands of "
    "the Halvex system.",
    ArgumentMode::Optional,
};
