// The `update` command from its argument text to its exit status: the mode, the two
// manifests, the plan and the question, then the point of no return (added list, apply,
// manifest) and the boot code. Every message of the run is printed here or by the step
// that failed.
#pragma once

#include <stdint.h>

#include "runtime/text.h"

inline constexpr int32_t status_success = 0;
inline constexpr int32_t status_failure = 1;
inline constexpr int32_t status_usage = 2;

int32_t run_update(Text arguments);

// Fetch mode's part of the common sequence: the release's directory on the update server.
struct Download {
    Text base_url;
};

// The common sequence of both modes once the source prefix is known: everything from the
// "installation itself" check to the boot code. With a download (fetch mode) the needed
// files are downloaded after the answer and the staged release is removed at the end;
// without one (from mode) the source is a tree that is already there.
int32_t install_release(Text root, Text source, const Download* download);
