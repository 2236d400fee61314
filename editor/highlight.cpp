// The line lexer for Rust, C and Markdown. Each step gives one run of code points a class
// and moves past it; nothing looks beyond the current line, and every search that can fail
// remembers where it failed so that a long line is scanned in linear time.
#include "editor/highlight.h"

#include <stddef.h>

#include "editor/unicode.h"
#include "editor/utf8.h"
#include "runtime/count_of.h"

namespace {

// ---------------------------------------------------------------------------------------
// Word lists

constexpr Text rust_keywords[] = {
    "as",     "async", "await", "break", "const",  "continue", "crate", "dyn",   "else",   "enum",
    "extern", "false", "fn",    "for",   "if",     "impl",     "in",    "let",   "loop",   "match",
    "mod",    "move",  "mut",   "pub",   "ref",    "return",   "self",  "Self",  "static", "struct",
    "super",  "trait", "true",  "type",  "unsafe", "use",      "where", "while", "yield",
};
static_assert(count_of(rust_keywords) == 39);

constexpr Text rust_types[] = {
    "bool", "char", "str", "u8",  "u16",  "u32",   "u64", "u128", "usize",
    "i8",   "i16",  "i32", "i64", "i128", "isize", "f32", "f64",
};
static_assert(count_of(rust_types) == 17);

constexpr Text c_keywords[] = {
    "auto",   "break",    "case",     "const",  "continue", "default", "do",
    "else",   "enum",     "extern",   "false",  "for",      "goto",    "if",
    "inline", "register", "restrict", "return", "sizeof",   "static",  "struct",
    "switch", "true",     "typedef",  "union",  "volatile", "while",   "NULL",
};
static_assert(count_of(c_keywords) == 28);

constexpr Text c_types[] = {
    "void",   "char",   "short",    "int",  "long",  "float",
    "double", "signed", "unsigned", "bool", "_Bool",
};
static_assert(count_of(c_types) == 11);

// ---------------------------------------------------------------------------------------
// The line being scanned

struct Scan {
    const uint32_t* text;
    size_t length;
    ColourClass* classes;
    Language language;
    bool directive_line; // C: the first character other than blank and tab is "#"
    // Where a search for a closing text last failed: a later search from at or after that
    // position cannot succeed either.
    size_t no_angle_from;
    size_t no_strong_from;
    size_t no_backquote_from;
    size_t no_link_from;
};

// The code point at i, or 0 past the end (0 is never compared as a delimiter).
uint32_t at(const Scan& s, size_t i) {
    return i < s.length ? s.text[i] : 0;
}

void paint(Scan& s, size_t from, size_t to, ColourClass colour) {
    if (to > s.length) to = s.length;
    for (size_t i = from; i < to; i++) s.classes[i] = colour;
}

bool is_digit(uint32_t c) {
    return c >= '0' && c <= '9';
}

constexpr bool ascii_word_char(uint32_t c) {
    return c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

struct AsciiWordTable {
    bool is_word[128];
};

constexpr AsciiWordTable make_ascii_word_table() {
    AsciiWordTable table{};
    for (uint32_t c = 0; c < 128; c++) table.is_word[c] = ascii_word_char(c);
    return table;
}

constexpr AsciiWordTable ascii_words = make_ascii_word_table();

// Nearly every character of source text is ASCII: one table look-up; only the rest needs
// the Unicode tables.
[[gnu::always_inline]] inline bool is_word_char(uint32_t c) {
    if (c < 128) return ascii_words.is_word[c];
    return is_alphabetic(c) || is_numeric(c);
}

// The first position at or after `from` that holds `c`, or the line's length.
size_t find(const Scan& s, size_t from, uint32_t c) {
    while (from < s.length && s.text[from] != c) from++;
    return from;
}

// The first position at or after `from` that starts the pair `a` `b`, or the line's length.
size_t find_pair(const Scan& s, size_t from, uint32_t a, uint32_t b) {
    while (from + 1 < s.length && !(s.text[from] == a && s.text[from + 1] == b)) from++;
    return from + 1 < s.length ? from : s.length;
}

size_t word_end(const Scan& s, size_t from) {
    while (from < s.length && is_word_char(s.text[from])) from++;
    return from;
}

bool word_is(const Scan& s, size_t from, size_t to, Text word) {
    if (to - from != word.length) return false;
    for (size_t i = 0; i < word.length; i++) {
        if (s.text[from + i] != word.byte(i)) return false;
    }
    return true;
}

// For each first letter, which entries of a keyword table begin with it, and which word
// lengths the table holds: a word of a line is compared only with the few entries that
// share its first letter, and most words with none.
struct WordIndex {
    uint64_t lengths = 0;
    uint64_t by_first_letter[128] = {};
};

template <size_t count>
constexpr WordIndex index_of(const Text (&words)[count]) {
    static_assert(count <= 64, "a keyword table's entries must fit one 64-bit mask");
    WordIndex index;
    for (size_t i = 0; i < count; i++) {
        index.lengths |= uint64_t{1} << words[i].length;
        index.by_first_letter[words[i].byte(0) & 0x7F] |= uint64_t{1} << i;
    }
    return index;
}

template <const auto& words>
bool word_in(const Scan& s, size_t from, size_t to) {
    static constexpr WordIndex index = index_of(words);
    const size_t length = to - from;
    if (length == 0 || length >= 64 || (index.lengths >> length & 1) == 0) return false;
    const uint32_t first = s.text[from];
    if (first >= 128) return false;
    for (uint64_t candidates = index.by_first_letter[first]; candidates != 0;
         candidates &= candidates - 1) {
        if (word_is(s, from, to, words[__builtin_ctzll(candidates)])) return true;
    }
    return false;
}

size_t skip_blanks_and_tabs(const Scan& s, size_t from) {
    while (from < s.length && (s.text[from] == ' ' || s.text[from] == '\t')) from++;
    return from;
}

// ---------------------------------------------------------------------------------------
// Rust and C: the states that span lines

size_t scan_block_comment(Scan& s, size_t p, HighlightState& state) {
    // A block comment is at least one deep, whatever extra a caller hands in.
    uint8_t depth = state.extra == 0 ? 1 : state.extra;
    const size_t start = p;
    while (p < s.length && depth > 0) {
        if (s.text[p] == '*' && at(s, p + 1) == '/') {
            depth--;
            p += 2;
        } else if (s.language == Language::Rust && s.text[p] == '/' && at(s, p + 1) == '*') {
            if (depth < UINT8_MAX) depth++;
            p += 2;
        } else {
            p++;
        }
    }
    paint(s, start, p, ColourClass::Comment);
    state = depth == 0 ? file_start_state : HighlightState{ScanState::InBlockComment, depth};
    return p;
}

size_t scan_string(Scan& s, size_t p, HighlightState& state) {
    const size_t start = p;
    while (p < s.length) {
        const uint32_t c = s.text[p];
        p += c == '\\' ? 2 : 1;
        if (c == '"') {
            state = file_start_state;
            break;
        }
    }
    if (p > s.length) p = s.length;
    paint(s, start, p, ColourClass::StringLiteral);
    return p;
}

// A double quote followed by `hashes` "#" closes a raw string.
bool closes_raw_string(const Scan& s, size_t p, uint8_t hashes) {
    if (s.text[p] != '"') return false;
    for (size_t i = 1; i <= hashes; i++) {
        if (at(s, p + i) != '#') return false;
    }
    return true;
}

size_t scan_raw_string(Scan& s, size_t p, HighlightState& state) {
    const size_t start = p;
    while (p < s.length) {
        if (closes_raw_string(s, p, state.extra)) {
            p += 1 + size_t{state.extra};
            state = file_start_state;
            break;
        }
        p++;
    }
    paint(s, start, p, ColourClass::StringLiteral);
    return p;
}

// ---------------------------------------------------------------------------------------
// Rust and C: tokens in code

// A character literal from its opening quote at p; to the end of the line if unclosed.
size_t scan_char_literal(Scan& s, size_t p) {
    size_t q = p + 1;
    while (q < s.length) {
        const uint32_t c = s.text[q];
        q += c == '\\' ? 2 : 1;
        if (c == '\'') break;
    }
    if (q > s.length) q = s.length;
    paint(s, p, q, ColourClass::StringLiteral);
    return q;
}

size_t scan_quote(Scan& s, size_t p) {
    const bool literal = s.language == Language::C || at(s, p + 1) == '\\' || at(s, p + 2) == '\'';
    if (literal) return scan_char_literal(s, p);
    const size_t end = word_end(s, p + 1); // a lifetime
    paint(s, p, end, ColourClass::Attribute);
    return end;
}

// r"...", r#"..."#, br"...": the opening up to its quote, or p when there is none.
size_t raw_string_opening(const Scan& s, size_t p, bool after_word, uint8_t& hashes) {
    const uint32_t c = s.text[p];
    size_t q;
    if (!after_word && c == 'r') {
        q = p + 1;
    } else if (c == 'b' && at(s, p + 1) == 'r') {
        q = p + 2;
    } else {
        return p;
    }
    size_t count = 0;
    while (at(s, q) == '#') q++, count++;
    if (at(s, q) != '"') return p;
    hashes = count < UINT8_MAX ? static_cast<uint8_t>(count) : UINT8_MAX;
    return q + 1;
}

bool is_sign(uint32_t c) {
    return c == '+' || c == '-';
}

// Whether the sign at q belongs to the exponent of the number that starts at p. In C a
// number is a preprocessing number: an e, E, p or P anywhere in it takes a sign after it
// (1.5e-3f, 0x1.8p-3, and even 0xE+1, which the compiler reads as one token too). In Rust
// only a decimal number has an exponent, an e or E right after its digits (not in a suffix
// such as usize), and the sign needs a digit after it, underscores allowed between.
bool exponent_sign(const Scan& s, size_t p, size_t q) {
    const uint32_t e = s.text[q - 1];
    if (s.language == Language::C) return e == 'e' || e == 'E' || e == 'p' || e == 'P';
    if (e != 'e' && e != 'E') return false;
    const uint32_t radix = at(s, p + 1);
    if (s.text[p] == '0' && (radix == 'x' || radix == 'o' || radix == 'b')) return false;
    for (size_t i = p; i + 1 < q; i++) {
        if (!is_digit(s.text[i]) && s.text[i] != '_' && s.text[i] != '.') return false;
    }
    size_t d = q + 1;
    while (at(s, d) == '_') d++;
    return is_digit(at(s, d));
}

// A number runs over word characters, a "." followed by a digit, and the sign of its
// exponent.
size_t scan_number(Scan& s, size_t p) {
    size_t q = p;
    while (q < s.length) {
        const uint32_t c = s.text[q];
        const bool part = is_word_char(c) || (c == '.' && is_digit(at(s, q + 1))) ||
                          (is_sign(c) && exponent_sign(s, p, q));
        if (!part) break;
        q++;
    }
    paint(s, p, q, ColourClass::NumberLiteral);
    return q;
}

// A Rust attribute from its "#" to the "]" that matches its first "[".
size_t scan_attribute(Scan& s, size_t p) {
    size_t q = find(s, p, '[');
    size_t depth = 0;
    for (; q < s.length; q++) {
        if (s.text[q] == '[') depth++;
        if (s.text[q] == ']' && --depth == 0) {
            q++;
            break;
        }
    }
    paint(s, p, q, ColourClass::Attribute);
    return q;
}

bool ends_with_include(const Scan& s, size_t from, size_t to) {
    size_t bytes = 0;
    for (size_t i = from; i < to; i++) bytes += utf8_length(s.text[i]);
    constexpr Text include = "include";
    return bytes > 6 && to - from >= include.length && word_is(s, to - include.length, to, include);
}

// A C preprocessor directive from its "#"; after an include word, the "<...>" that follows.
size_t scan_directive(Scan& s, size_t p) {
    size_t q = p + 1;
    while (at(s, q) == ' ') q++;
    q = word_end(s, q);
    paint(s, p, q, ColourClass::MacroName);
    if (!ends_with_include(s, p, q) || q >= s.no_angle_from) return q;
    const size_t open = find(s, q, '<');
    if (open == s.length) {
        s.no_angle_from = q;
        return q;
    }
    const size_t close = find(s, open, '>');
    const size_t end = close < s.length ? close + 1 : s.length;
    paint(s, open, end, ColourClass::StringLiteral);
    return end;
}

size_t scan_hash(Scan& s, size_t p) {
    if (s.language == Language::Rust) {
        const bool attribute = at(s, p + 1) == '[' || (at(s, p + 1) == '!' && at(s, p + 2) == '[');
        return attribute ? scan_attribute(s, p) : p + 1;
    }
    return s.directive_line ? scan_directive(s, p) : p + 1;
}

ColourClass rust_word_class(const Scan& s, size_t from, size_t to) {
    if (word_in<rust_keywords>(s, from, to)) return ColourClass::Keyword;
    if (word_in<rust_types>(s, from, to)) return ColourClass::TypeName;
    if (is_uppercase(s.text[from])) return ColourClass::TypeName;
    return ColourClass::Plain;
}

// At least two bytes of UTF-8, made only of upper-case letters, digits 0 to 9 and "_".
bool is_capitals_word(const Scan& s, size_t from, size_t to) {
    size_t bytes = 0;
    for (size_t i = from; i < to; i++) {
        const uint32_t c = s.text[i];
        if (!is_uppercase(c) && !is_digit(c) && c != '_') return false;
        bytes += utf8_length(c);
    }
    return bytes >= 2;
}

ColourClass c_word_class(const Scan& s, size_t from, size_t to) {
    if (word_in<c_keywords>(s, from, to)) return ColourClass::Keyword;
    if (word_in<c_types>(s, from, to)) return ColourClass::TypeName;
    if (to - from >= 2 && s.text[to - 2] == '_' && s.text[to - 1] == 't') {
        return ColourClass::TypeName;
    }
    if (is_capitals_word(s, from, to)) return ColourClass::MacroName;
    return ColourClass::Plain;
}

size_t scan_word(Scan& s, size_t p) {
    const size_t end = word_end(s, p);
    if (s.language == Language::Rust) {
        if (end < s.length && s.text[end] == '!' && at(s, end + 1) != '=') {
            paint(s, p, end + 1, ColourClass::MacroName);
            return end + 1;
        }
        paint(s, p, end, rust_word_class(s, p, end));
    } else {
        paint(s, p, end, c_word_class(s, p, end));
    }
    return end;
}

// One token in state InCode; returns the position after it.
size_t scan_code_token(Scan& s, size_t p, HighlightState& state) {
    const uint32_t c = s.text[p];
    const bool after_word = p > 0 && is_word_char(s.text[p - 1]);
    if (c == '/' && at(s, p + 1) == '/') {
        paint(s, p, s.length, ColourClass::Comment);
        return s.length;
    }
    if (c == '/' && at(s, p + 1) == '*') {
        paint(s, p, p + 2, ColourClass::Comment);
        state = {ScanState::InBlockComment, 1};
        return p + 2;
    }
    if (c == '"') {
        paint(s, p, p + 1, ColourClass::StringLiteral);
        state = {ScanState::InString, 0};
        return p + 1;
    }
    if (s.language == Language::Rust) {
        uint8_t hashes = 0;
        const size_t opened = raw_string_opening(s, p, after_word, hashes);
        if (opened != p) {
            paint(s, p, opened, ColourClass::StringLiteral);
            state = {ScanState::InRawString, hashes};
            return opened;
        }
    }
    if (c == '\'') return scan_quote(s, p);
    if (is_digit(c) && !after_word) return scan_number(s, p);
    if (c == '#') return scan_hash(s, p);
    if (is_word_char(c) && !is_digit(c)) return scan_word(s, p);
    return p + 1;
}

HighlightState scan_code(Scan& s, HighlightState state) {
    if (state.state == ScanState::InFence) state = file_start_state;
    size_t p = 0;
    while (p < s.length) {
        switch (state.state) {
        case ScanState::InBlockComment:
            p = scan_block_comment(s, p, state);
            break;
        case ScanState::InString:
            p = scan_string(s, p, state);
            break;
        case ScanState::InRawString:
            p = scan_raw_string(s, p, state);
            break;
        default:
            p = scan_code_token(s, p, state);
            break;
        }
    }
    // A C string ends with its line unless the line is continued with a backslash.
    const bool continued = s.length > 0 && s.text[s.length - 1] == '\\';
    if (s.language == Language::C && state.state == ScanState::InString && !continued) {
        state = file_start_state;
    }
    return state;
}

// ---------------------------------------------------------------------------------------
// Markdown

bool starts_fence(const Scan& s, size_t i) {
    const uint32_t c = at(s, i);
    return (c == '`' || c == '~') && at(s, i + 1) == c && at(s, i + 2) == c;
}

bool is_heading(const Scan& s, size_t i) {
    size_t n = 0;
    while (at(s, i + n) == '#') n++;
    return n >= 1 && n <= 6 && (i + n == s.length || s.text[i + n] == ' ');
}

// The ">" markers from i, with the blanks after each; returns where they end.
size_t scan_quote_markers(Scan& s, size_t p) {
    while (at(s, p) == '>') {
        paint(s, p, p + 1, ColourClass::BlockMarker);
        p++;
        while (at(s, p) == ' ') p++;
    }
    return p;
}

// A list marker ("*", "+", "-", or digits and "." or ")") at p, followed by a blank or the
// end of the line; returns where the inline text starts.
size_t scan_list_marker(Scan& s, size_t p) {
    const uint32_t c = at(s, p);
    size_t end = p;
    if (c == '*' || c == '+' || c == '-') {
        end = p + 1;
    } else if (is_digit(c)) {
        while (is_digit(at(s, end))) end++;
        if (at(s, end) != '.' && at(s, end) != ')') return p;
        end++;
    } else {
        return p;
    }
    if (end < s.length && s.text[end] != ' ') return p;
    paint(s, p, end, ColourClass::BlockMarker);
    return end;
}

// A span from p to `end` (the position after its closing text, or 0 when none was found);
// `failed_from` remembers where that search failed.
size_t scan_span(Scan& s, size_t p, size_t end, size_t& failed_from, ColourClass colour) {
    if (end == 0) {
        failed_from = p;
        return p + 1;
    }
    paint(s, p, end, colour);
    return end;
}

size_t strong_end(const Scan& s, size_t p) {
    if (p >= s.no_strong_from) return 0;
    const size_t close = find_pair(s, p + 2, '*', '*');
    return close < s.length ? close + 2 : 0;
}

size_t code_span_end(const Scan& s, size_t p) {
    if (p >= s.no_backquote_from) return 0;
    const size_t close = find(s, p + 1, '`');
    return close < s.length ? close + 1 : 0;
}

size_t link_end(const Scan& s, size_t p) {
    if (p >= s.no_link_from) return 0;
    const size_t middle = find_pair(s, p + 1, ']', '(');
    if (middle == s.length) return 0;
    const size_t close = find(s, middle + 2, ')');
    return close < s.length ? close + 1 : 0;
}

void scan_inline(Scan& s, size_t p) {
    while (p < s.length) {
        const uint32_t c = s.text[p];
        if (c == '*' && at(s, p + 1) == '*') {
            p = scan_span(s, p, strong_end(s, p), s.no_strong_from, ColourClass::Strong);
        } else if (c == '`') {
            p = scan_span(s, p, code_span_end(s, p), s.no_backquote_from, ColourClass::CodeSpan);
        } else if (c == '[') {
            p = scan_span(s, p, link_end(s, p), s.no_link_from, ColourClass::LinkSpan);
        } else {
            p++;
        }
    }
}

HighlightState scan_markdown(Scan& s, HighlightState state) {
    const size_t first = skip_blanks_and_tabs(s, 0);
    const bool in_fence = state.state == ScanState::InFence;
    const bool fence = starts_fence(s, first);
    if (in_fence || fence) {
        paint(s, 0, s.length, ColourClass::CodeSpan);
        if (in_fence != fence) return {ScanState::InFence, 0};
        return file_start_state;
    }
    if (is_heading(s, first)) {
        paint(s, 0, s.length, ColourClass::Heading);
        return file_start_state;
    }
    const size_t after_quotes = scan_quote_markers(s, first);
    scan_inline(s, scan_list_marker(s, after_quotes));
    return file_start_state;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Interface

Language language_of_path(Text path) {
    size_t dot = path.length;
    for (size_t i = 0; i < path.length; i++) {
        if (path.byte(i) == '.') dot = i;
    }
    if (dot == path.length) return Language::None;
    const Text extension = text_slice(path, dot + 1);
    if (text_equal(extension, "rs")) return Language::Rust;
    if (text_equal(extension, "c") || text_equal(extension, "h")) return Language::C;
    if (text_equal(extension, "md") || text_equal(extension, "markdown")) {
        return Language::Markdown;
    }
    return Language::None;
}

HighlightState highlight_line(Language language, const Vector<uint32_t>& line, HighlightState start,
                              Vector<ColourClass>& classes) {
    if (classes.capacity < line.length) heap_grow(classes, line.length - classes.length);
    classes.length = line.length;
    for (size_t i = 0; i < line.length; i++) classes.data[i] = ColourClass::Plain;
    Scan s = {line.data, line.length, classes.data, language, false,
              SIZE_MAX,  SIZE_MAX,    SIZE_MAX,     SIZE_MAX};
    s.directive_line = at(s, skip_blanks_and_tabs(s, 0)) == '#';
    if (language == Language::Markdown) return scan_markdown(s, start);
    return scan_code(s, start);
}
