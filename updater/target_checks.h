// What the updater makes sure of before anything on the target changes: every path it will
// build fits its buffer whole, and nothing on the way to a place it writes below the root
// is a symbolic link, which would send the write somewhere its path does not say (a staging
// directory that leads back into /system, a directory of the release that leads to the
// user's files). A kernel without links (Halvex) answers no stat with the kind "l"; the
// host does for every link.
#pragma once

#include "runtime/text.h"
#include "updater/plan.h"

// The first problem found: `path` is the system path the error line names (a directory on
// the way, or the file), `message` what is wrong; an empty message means none.
struct TargetProblem {
    Text path;
    Text message;
    bool found() const { return !message.empty(); }
};

// Fetch mode, before the fetched files are read and staged: "/system/fetched" and its three
// files, "/system/download" and the two files staged into it.
TargetProblem check_fetch_directories(Text root);

// Both modes, before the plan: for every file of the plan (the new manifest's entries and
// those the installed one drops), its place on the target with room for ".old" and ".new",
// its place in the release tree, in fetch mode its staging path and URL (`base_url` empty
// in from mode); then the manifest, its ".old", the added list and the directories whose
// ".old" files are cleaned.
TargetProblem check_target_paths(Text root, Text source, Text base_url, Text new_manifest,
                                 InstalledManifest installed);

// True when two prefixes (a root, a source) name one place as a Halvex kernel resolves
// them: "." and empty components dropped, ".." taking the one before it, a relative path
// starting at "/".
bool same_place(Text a, Text b);
