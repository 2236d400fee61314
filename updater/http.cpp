// Response heads are parsed in place; the request is composed into the caller's scratch
// buffer and sent with as many net_send calls as the kernel needs.
#include "updater/http.h"

#include <limits>

#include "runtime/kernel.h"
#include "updater/strict_number.h"

namespace {

inline constexpr Text http_version_prefix = "HTTP/1.";
inline constexpr size_t http_version_min_bytes = 7;
inline constexpr uint64_t status_min = 100;
inline constexpr uint64_t status_max = 999;
inline constexpr size_t status_line_fields = 3;
inline constexpr Text content_length_name = "content-length";
inline constexpr Text line_break = "\r\n";

// Index of the first `needle` in `text` at or after `from`, or text.length.
size_t find_text(Text text, Text needle, size_t from = 0) {
    for (size_t at = from; at + needle.length <= text.length; at++) {
        if (__builtin_memcmp(text.data + at, needle.data, needle.length) == 0) return at;
    }
    return text.length;
}

// The next "\r\n"-terminated line of `rest`, or the rest when there is no "\r\n".
bool next_head_line(Text& rest, Text& line) {
    if (rest.data == nullptr) return false;
    const size_t end = find_text(rest, line_break);
    line = text_slice(rest, 0, end);
    rest = end == rest.length ? Text() : text_slice(rest, end + line_break.length);
    return true;
}

// RFC 1945 §6.1.1: a reason phrase is TEXT, which holds no control character but tab. One
// that does would be printed to the console as it stands.
bool is_valid_reason(Text reason) {
    for (size_t i = 0; i < reason.length; i++) {
        const uint8_t c = reason.byte(i);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

bool parse_status_line(Text line, ResponseHead& parsed) {
    Text fields[status_line_fields];
    const size_t count = split_fields(line, ' ', fields, status_line_fields);
    if (count < 2) return false;
    if (fields[0].length < http_version_min_bytes || !starts_with(fields[0], http_version_prefix)) {
        return false;
    }
    uint64_t status;
    if (!parse_strict_unsigned(fields[1], status_max, status) || status < status_min) return false;
    parsed.status = static_cast<uint16_t>(status);
    parsed.reason = count == status_line_fields ? fields[2] : Text();
    return is_valid_reason(parsed.reason);
}

bool parse_header(Text line, ResponseHead& parsed) {
    const size_t colon = find_byte(line, ':');
    if (colon == line.length) return true; // not a header
    if (!equal_ignoring_case(text_slice(line, 0, colon), content_length_name)) return true;
    uint64_t length;
    if (!parse_strict_unsigned(trim_white_space(text_slice(line, colon + 1)),
                               std::numeric_limits<uint64_t>::max(), length)) {
        return false;
    }
    // A later Content-Length replaces an earlier one.
    parsed.has_content_length = true;
    parsed.content_length = length;
    return true;
}

ErrorKind send_all(uint64_t connection, Text bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data);
    for (size_t sent = 0; sent < bytes.length;) {
        const Result<uint64_t> put = kernel::net_send(connection, data + sent, bytes.length - sent);
        if (!put.ok()) return put.error;
        // A kernel that reports nothing sent would loop here for ever.
        if (put.value == 0 || put.value > bytes.length - sent) return ErrorKind::ConnectionReset;
        sent += put.value;
    }
    return no_error;
}

} // namespace

bool parse_response_head(Text head, ResponseHead& parsed) {
    if (utf8_prefix(head).length != head.length) return false;
    ResponseHead result{};
    Text rest = head;
    Text line;
    if (!next_head_line(rest, line) || !parse_status_line(line, result)) return false;
    while (next_head_line(rest, line)) {
        if (!parse_header(line, result)) return false;
    }
    parsed = result;
    return true;
}

ErrorKind send_request(uint64_t connection, const ParsedUrl& url, Text version, uint8_t* scratch,
                       size_t scratch_bytes) {
    const Text pieces[] = {
        "GET ",
        url.path,
        " HTTP/1.0\r\nHost: ",
        url.authority,
        "\r\nUser-Agent: Halvex",
        version.empty() ? Text() : Text("/"),
        version,
        "\r\nConnection: close\r\n\r\n",
    };
    // Copied byte for byte: the request must hold the path exactly as the URL gives it.
    size_t used = 0;
    for (const Text& piece : pieces) {
        if (piece.length > scratch_bytes - used) return ErrorKind::TooLarge;
        if (piece.length != 0) __builtin_memcpy(scratch + used, piece.data, piece.length);
        used += piece.length;
    }
    return send_all(connection, text_of(scratch, used));
}

TimeBudget start_time_budget(uint64_t allowed_seconds) {
    return TimeBudget{kernel::clock_seconds(), allowed_seconds};
}

Result<uint64_t> receive_timeout_within(const TimeBudget& budget) {
    // Differences of the clock's low 32 bits stay right across its wrap.
    const uint64_t elapsed = static_cast<uint32_t>(kernel::clock_seconds() - budget.start_seconds);
    if (elapsed >= budget.allowed_seconds) return ErrorKind::TimedOut;
    const uint64_t left_seconds = budget.allowed_seconds - elapsed;
    const uint64_t most_seconds = receive_timeout_ms / 1000;
    return left_seconds >= most_seconds ? receive_timeout_ms : left_seconds * 1000;
}

Result<ReceivedHead> receive_head(uint64_t connection, uint8_t* buffer, size_t capacity) {
    const TimeBudget budget = start_time_budget(head_seconds_max);
    size_t used = 0;
    while (used < capacity) {
        const uint64_t timeout_ms = TRY(receive_timeout_within(budget));
        const Result<uint64_t> got =
            kernel::net_receive(connection, buffer + used, capacity - used, timeout_ms);
        if (!got.ok()) return got.error;
        if (got.value == 0) return ErrorKind::BadHttpAnswer;
        // The terminator may straddle the previous piece and this one.
        const size_t from = used < head_terminator.length ? 0 : used - (head_terminator.length - 1);
        used += got.value;
        const Text received = text_of(buffer, used);
        const size_t end = find_text(received, head_terminator, from);
        if (end == used) continue;
        if (end + head_terminator.length >= capacity) return ErrorKind::TooLarge;
        return ReceivedHead{end, used};
    }
    return ErrorKind::TooLarge;
}
