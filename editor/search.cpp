// The search walks every line once from the cursor's and then the cursor's line again, so
// the only match of the pattern, under the cursor, is found again after a full round; it
// stops at the first match, and only the messages tell that it went round an end.
#include "editor/search.h"

#include "editor/editor_state.h"
#include "editor/message.h"
#include "editor/utf8.h"
#include "runtime/count_of.h"

namespace {

enum class SearchMessage : uint8_t { NoPattern, NotFound, WrappedToTop, WrappedToEnd };

constexpr Text search_messages[] = {
    "no search yet: / or ?",                    // NoPattern
    "not found: ",                              // NotFound, before the pattern
    "search hit the end, continued at the top", // WrappedToTop
    "search hit the top, continued at the end", // WrappedToEnd
};
static_assert(count_of(search_messages) == count_through(SearchMessage::WrappedToEnd));

Text text_for(SearchMessage message) {
    return search_messages[static_cast<size_t>(message)];
}

struct Match {
    bool found;
    Position at;
};

bool matches_at(const Vector<uint32_t>& line, const Vector<uint32_t>& pattern, uint64_t k) {
    if (k > line.length || pattern.length > line.length - k) return false;
    for (uint64_t i = 0; i < pattern.length; i++) {
        if (line.data[k + i] != pattern.data[i]) return false;
    }
    return true;
}

// The first match at a column from `from` to `to` (inclusive) upwards, or downwards when
// `from` is the larger; columns past the line are skipped.
Match scan_line(const Buffer& buffer, const Vector<uint32_t>& pattern, uint64_t row, uint64_t from,
                uint64_t to) {
    const Vector<uint32_t>& line = line_points(buffer, row);
    if (pattern.length > line.length) return {false, {}};
    const uint64_t last = line.length - pattern.length; // the last column a match can start
    if (from <= to) {
        for (uint64_t k = from; k <= to && k <= last; k++) {
            if (matches_at(line, pattern, k)) return {true, {row, k}};
        }
        return {false, {}};
    }
    for (uint64_t k = from < last ? from : last;; k--) {
        if (k < to) break;
        if (matches_at(line, pattern, k)) return {true, {row, k}};
        if (k == 0) break;
    }
    return {false, {}};
}

// L + 1 passes from the cursor's line; the last one looks at the cursor's line again, at
// the columns the first pass left out and at the cursor itself.
Match find_forward(const Buffer& buffer, const Vector<uint32_t>& pattern, Position start) {
    const uint64_t count = buffer.lines.length;
    for (uint64_t j = 0; j <= count; j++) {
        const uint64_t row = (start.row + j) % count;
        const uint64_t from = j == 0 ? start.col + 1 : 0;
        const uint64_t to = j == count ? start.col : UINT64_MAX;
        const Match match = scan_line(buffer, pattern, row, from, to);
        if (match.found) return match;
    }
    return {false, {}};
}

Match find_backward(const Buffer& buffer, const Vector<uint32_t>& pattern, Position start) {
    const uint64_t count = buffer.lines.length;
    for (uint64_t j = 0; j <= count; j++) {
        const uint64_t row = (start.row + count - j % count) % count;
        if (j == 0 && start.col == 0) continue; // nothing before the cursor on its line
        const uint64_t from = j == 0 ? start.col - 1 : UINT64_MAX;
        const uint64_t to = j == count ? start.col : 0;
        const Match match = scan_line(buffer, pattern, row, from, to);
        if (match.found) return match;
    }
    return {false, {}};
}

void show_not_found(Editor& editor) {
    set_message(editor.message, {text_for(SearchMessage::NotFound)});
    for (const uint32_t c : editor.search_pattern) {
        uint8_t bytes[4];
        const size_t length = static_cast<size_t>(encode_utf8(c, bytes) - bytes);
        append_message(editor.message, {text_of(bytes, length)});
    }
}

// One repetition from the cursor; false when there is no match at all.
bool search_once(Editor& editor, bool forward) {
    Buffer& buffer = current_buffer(editor);
    const Position start = {buffer.cursor_row, buffer.cursor_col};
    const Match match = forward ? find_forward(buffer, editor.search_pattern, start)
                                : find_backward(buffer, editor.search_pattern, start);
    if (!match.found) {
        show_not_found(editor);
        return false;
    }
    if (forward && !position_before(start, match.at)) {
        set_message(editor.message, {text_for(SearchMessage::WrappedToTop)});
    } else if (!forward && !position_before(match.at, start)) {
        set_message(editor.message, {text_for(SearchMessage::WrappedToEnd)});
    }
    set_cursor(buffer, editor.mode, match.at.row, match.at.col, WantColumn::Update);
    return true;
}

} // namespace

void search(Editor& editor, SearchDirection direction, uint64_t n) {
    if (editor.search_pattern.length == 0) {
        return set_message(editor.message, {text_for(SearchMessage::NoPattern)});
    }
    const bool forward = (direction == SearchDirection::Same) == editor.search_forward;
    for (uint64_t i = 0; i < n; i++) {
        if (!search_once(editor, forward)) return;
    }
    editor.highlight_matches = true;
}
