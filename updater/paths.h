// Paths the updater builds: a prefix (a root or a release tree) followed by a system path,
// in a 256-byte buffer. A path that does not fit is refused rather than shortened, since a
// shortened path names another file and the updater removes and renames files.
#pragma once

#include <stddef.h>

#include "runtime/error.h"
#include "runtime/text.h"

inline constexpr size_t path_bytes = 256;

struct PathBuffer {
    char bytes[path_bytes];
};

// The pieces joined into `out`; TooLarge when they do not fit whole.
template <size_t N>
Result<Text> join_path(PathBuffer& out, const Text (&pieces)[N]) {
    size_t total = 0;
    for (const Text& piece : pieces) total += piece.length;
    if (total > path_bytes) return ErrorKind::TooLarge;
    return join_into(out.bytes, path_bytes, pieces);
}

// The text after the last "/" (the whole text when there is none).
Text file_name_of(Text path);

// The text without its trailing "/" characters, so that "/" and "" name the same root.
Text without_trailing_slashes(Text path);

// True when the text ends in ".old" with any letter case.
bool ends_in_old(Text name);

// A name has 1 to 64 characters (code points); the side files ".old" and ".new" add four.
inline constexpr size_t name_characters_max = 64;
inline constexpr size_t side_suffix_characters = 4;

// True when the name (valid UTF-8) stays a valid length with ".old" or ".new" added.
bool leaves_room_for_side_file(Text name);
