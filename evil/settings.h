// The frame settings of `evil`.
#pragma once

#include "runtime/frame.h"

inline constexpr ProgramSettings evil_settings = {
    "evil",
    "Test program: reads kernel memory, which must kill it with a page fault.",
    ArgumentMode::None,
};
