// The syntax highlighter: a hand-written, single-pass lexer that gives every code point of
// one line a colour class and carries a two-byte state from the end of one line to the start
// of the next. It knows nothing of the screen beyond the SGR parameters of each class.
#pragma once

#include <stdint.h>

#include "runtime/count_of.h"
#include "runtime/heap.h"
#include "runtime/text.h"

enum class Language : uint8_t { Rust = 0, C = 1, Markdown = 2, None = 255 };

enum class ColourClass : uint8_t {
    Plain,
    Keyword,
    TypeName,
    StringLiteral,
    Comment,
    NumberLiteral,
    MacroName,
    Attribute,
    Heading,
    CodeSpan,
    BlockMarker,
    LinkSpan,
    Strong,
};
inline constexpr size_t colour_class_count = count_through(ColourClass::Strong);

// The SGR parameters of each class, indexed by it; Plain has none.
inline constexpr Text colour_class_sgr[] = {
    "",                  // Plain
    "38;2;198;120;221",  // Keyword
    "38;2;229;192;123",  // TypeName
    "38;2;152;195;121",  // StringLiteral
    "38;2;127;132;142",  // Comment
    "38;2;209;154;102",  // NumberLiteral
    "38;2;97;175;239",   // MacroName
    "38;2;86;182;194",   // Attribute
    "1;38;2;97;175;239", // Heading (bold)
    "38;2;152;195;121",  // CodeSpan
    "38;2;198;120;221",  // BlockMarker
    "38;2;86;182;194",   // LinkSpan
    "1",                 // Strong (bold only)
};
static_assert(count_of(colour_class_sgr) == colour_class_count);

enum class ScanState : uint8_t {
    InCode = 0,
    InBlockComment = 1, // extra: the nesting depth
    InString = 2,
    InRawString = 3, // extra: how many "#" close the string
    InFence = 4,     // Markdown
};

// What carries from one line to the next. `extra` means something only in the states that
// say so above, and is always set on entering them.
struct HighlightState {
    ScanState state;
    uint8_t extra;
};
inline constexpr HighlightState file_start_state = {ScanState::InCode, 0};

inline bool operator==(HighlightState a, HighlightState b) {
    return a.state == b.state && a.extra == b.extra;
}

// The language of a path: the text after its last "." ("rs"; "c" or "h"; "md" or
// "markdown"), compared exactly; anything else is None.
Language language_of_path(Text path);

// Classes one line: `classes` is set to the line's length, one class per code point, and the
// state at the line's end is returned. The same input always gives the same result.
HighlightState highlight_line(Language language, const Vector<uint32_t>& line, HighlightState start,
                              Vector<ColourClass>& classes);
