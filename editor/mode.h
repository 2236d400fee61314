// The editor's modes. The command line typed after ":", "/" or "?" is not one of them: it is
// a separate state that hides the mode while it is open.
#pragma once

#include <stdint.h>

enum class Mode : uint8_t { Normal = 0, Insert = 1, Visual = 2 };
