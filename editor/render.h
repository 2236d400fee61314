// The frame composer: the whole screen from the editor's state, as the bytes of one frame
// (ECMA-48 sequences) built in a heap buffer. Scrolling and the highlight cache are the
// only state it changes, in steps of their own; composing itself is a pure function.
#pragma once

#include <stdint.h>

#include "editor/buffer.h"
#include "editor/highlight.h"
#include "editor/highlight_cache.h"
#include "editor/mode.h"
#include "runtime/count_of.h"
#include "runtime/heap.h"
#include "runtime/text.h"

// The fixed attributes and texts of the screen.
inline constexpr Text match_sgr = ";30;103";            // black on bright yellow
inline constexpr Text selection_sgr = ";48;2;62;68;81"; // the selection's background
// The one cell shown of a wide character that the left or the right screen edge cuts.
inline constexpr uint32_t cut_left_placeholder = '<';
inline constexpr uint32_t cut_right_placeholder = '>';
inline constexpr Text past_end_row = "\x1b[34m~\x1b[m\x1b[K\r\n";
inline constexpr Text mode_labels[] = {" NORMAL ", " INSERT ", " VISUAL "}; // by Mode
static_assert(count_of(mode_labels) == count_through(Mode::Visual));

// Everything one frame shows, gathered from the editor's state by the caller.
struct FrameInput {
    const Buffer* buffer;        // the current buffer, already scrolled (scroll_to_cursor)
    const HighlightCache* cache; // reaching the last line on screen (extend_cache_for_screen)
    Language language;
    bool syntax_colours_on;
    Mode mode;
    Position visual_anchor;
    const Vector<uint32_t>* search_pattern;
    bool highlight_matches;
    Text message;
    uint64_t buffer_index; // of the current buffer, from 0
    uint64_t buffer_count;
    bool command_line_open;
    uint8_t command_prompt; // ":", "/" or "?"
    Text command_text;
    bool help_visible;
    Text help_box; // drawn over the text when help is visible
    uint64_t rows;
    uint64_t columns;
    bool visual_linewise = false; // the Visual selection takes whole lines
};

// Rows of the text area: all but the status row, and at least one.
uint64_t text_rows(uint64_t rows);

// Moves top_row and left_col just enough to show the cursor.
void scroll_to_cursor(Buffer& buffer, uint64_t rows, uint64_t columns);

// Scans lines until the cache reaches the last line on screen, when colours are shown.
// False when the heap has no room for it: the frame is then drawn without colours.
bool extend_cache_for_screen(HighlightCache& cache, const Buffer& buffer, Language language,
                             bool syntax_colours_on, uint64_t rows);

// Appends one whole frame to `frame`.
void compose_frame(const FrameInput& input, Vector<uint8_t>& frame);
