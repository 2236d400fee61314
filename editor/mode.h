// The editor's modes, and the operator a Normal-mode key can leave waiting for its motion.
// The command line typed after ":", "/" or "?" is not a mode: it is a separate state that
// hides the mode while it is open.
#pragma once

#include <stdint.h>

enum class Mode : uint8_t { Normal = 0, Insert = 1, Visual = 2 };

// The operators: d, c and y.
enum class Operator : uint8_t { Delete, Change, Yank };

// What waits for a second key in Normal mode: an operator for its motion, the g of gg, a
// shift (> or <) for its motion, or a key that takes any character as its target (f t F T
// r, and i or a naming a text object after an operator).
enum class Pending : uint8_t { None, Operator, Go, Shift, Target };
