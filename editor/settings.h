// The frame settings of `vemmit`.
#pragma once

#include "runtime/frame.h"

// The values are matched to the fields of ProgramSettings by position, so their order matters. The
// adjacent literals join into one text with nothing between them, so each piece but the last ends
// in its own space, as in "v " before "selects".
inline constexpr ProgramSettings vemmit_settings = {
    "vemmit <file>...",
    "Modal editor like vi. Normal mode: h j k l / arrows, w b e, 0 ^ $, gg G move (with a count, "
    "e.g. 3j); x, dd, D, yy, p P; d, c, y with a motion (dw, c$, y3j); i a I A o O insert; v "
    "selects (then d, x, c, y); u undoes, Ctrl+R redoes; / and ? search, n N repeat. Insert mode: "
    "type, Esc back. :w saves, :q quits, :wq or :x both, :q! quits without saving; :e <file> opens "
    "another file, :bn :bp switch, :ls lists, :bd closes. Rust, C and Markdown files are colored "
    "(:syntax off stops it). Files are created on the first :w. F1 or :help shows the keys.",
    ArgumentMode::Required,
};
