// The five shapes of the largest file the editor loads, each exactly MAX_FILE_SIZE bytes:
// Rust source in lines of 40 bytes, line feeds only, one line of the whole size, two-byte
// UTF-8 text and lines of one character. The memory tests and the soak share them.
#pragma once

#include <string>
#include <vector>

#include "editor/text_file.h"

namespace shapes {

// Lines of exactly `line_bytes` bytes (the line feed included) cut from `source` in turn,
// until the file is full; the last line is shortened to fit.
inline std::string lines_of_bytes(const std::vector<std::string>& source, size_t line_bytes) {
    std::string text;
    text.reserve(MAX_FILE_SIZE);
    for (size_t i = 0; text.size() < MAX_FILE_SIZE; i++) {
        std::string line = source[i % source.size()];
        line.resize(line_bytes - 1, ' ');
        text += line + "\n";
    }
    text.resize(MAX_FILE_SIZE - 1);
    return text + "\n";
}

inline const std::vector<std::string> rust_lines = {
    "fn parse(input: &str) -> Option<u32> {",       "    let mut total: u64 = 0x1F_u64; // sum",
    "    for (i, c) in input.chars().enumerate()",  "    #[inline] pub struct Point<'a> { x: &'a",
    "        println!(\"value {} {}\", i, 2.5e3);", "    /* nested /* block */ comment */ }",
    "    let raw = r#\"a \"quoted\" string\"#;",
};

inline std::string shape_rust_lines() {
    return lines_of_bytes(rust_lines, 40);
}

inline std::string shape_empty_lines() {
    return std::string(MAX_FILE_SIZE, '\n');
}

// The most lines a file can have that are not empty: each holds a handle, a record and a
// code-point block of its own (empty lines share one record).
inline std::string shape_one_character_lines() {
    std::string text;
    while (text.size() < MAX_FILE_SIZE) text += "x\n";
    return text;
}

inline std::string shape_one_line() {
    std::string text;
    for (size_t i = 0; text.size() < MAX_FILE_SIZE; i++) text += rust_lines[i % rust_lines.size()];
    text.resize(MAX_FILE_SIZE);
    return text;
}

// The line cut at a character boundary and filled with two-byte letters (and one blank if
// need be) to exactly `bytes` bytes with its line feed.
inline std::string fitted(std::string line, size_t bytes) {
    while (line.size() > bytes - 1) { // drop the last character, continuation bytes first
        while ((static_cast<uint8_t>(line.back()) & 0xC0) == 0x80) line.pop_back();
        line.pop_back();
    }
    while (line.size() + 2 <= bytes - 1) line += "щ";
    if (line.size() < bytes - 1) line += " ";
    return line + "\n";
}

// Two-byte letters in short Markdown lines: the most code points and lines per byte that
// text outside ASCII can have.
inline std::string shape_multi_byte() {
    const std::vector<std::string> source = {
        "## Заголовок раздела",       "- пункт списка",       "Ελληνικό κείμενο **έντονο**",
        "> цитата `код` [ссылка](x)", "обычный текст строки",
    };
    std::string text;
    for (size_t i = 0; text.size() + 40 <= MAX_FILE_SIZE; i++) {
        text += fitted(source[i % source.size()], 40);
    }
    return text + std::string(MAX_FILE_SIZE - text.size() - 1, 'x') + "\n";
}

// Latin-1 text in lines of 40 bytes: every letter outside ASCII a byte of no UTF-8
// character, kept as it is through every edit and save.
inline std::string shape_latin1_lines() {
    const std::vector<std::string> source = {
        "Gr\xFC\xDF"
        "e aus K\xF6ln, caf\xE9 cr\xE8me",
        "na\xEF"
        "ve fa\xE7"
        "ade \xA9 \xBD \xB0"
        "C",
        "\xC0 la carte, se\xF1or, \xFC"
        "ber",
    };
    return lines_of_bytes(source, 40);
}

} // namespace shapes
