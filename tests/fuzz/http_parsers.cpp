// Fuzzes the two parsers of everything a download takes from outside: `parse_url` on any
// URL text and `parse_response_head` on any head a server can send. Each accepted result
// must consist of slices of its input that rebuild it, and must agree with a plain
// reference reading of the same rules.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/fuzz/support/fuzz_check.h"
#include "updater/http.h"
#include "updater/url.h"

namespace {

// Letters, digits and hyphens, 1 to 63 of them, with no hyphen at either end. The empty check
// comes first because front() and back() need a character.
bool reference_label(const std::string& label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
        return false;
    }
    for (const char c : label) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Keeps empty parts: "a..b" gives "a", "" and "b", and a trailing separator gives a final "". The
// callers rely on this to refuse doubled and trailing dots.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool reference_ipv4(const std::string& host, uint32_t& address) {
    const std::vector<std::string> octets = split(host, '.');
    if (octets.size() != 4) return false;
    address = 0;
    for (const std::string& octet : octets) {
        uint64_t value;
        if (!reference_unsigned(octet, 255, value)) return false;
        address = (address << 8) | static_cast<uint32_t>(value);
    }
    return true;
}

bool reference_host_name(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (const std::string& label : split(host, '.')) {
        if (!reference_label(label)) return false;
    }
    return true;
}

void check_url(Text input) {
    const std::string url = str(input);
    ParsedUrl parsed{};
    const bool accepted = parse_url(input, parsed);
    // Searching backwards from position 0 can match only at the very start, so this is a
    // case-sensitive prefix test.
    bool expected = url.rfind("http://", 0) == 0;
    std::string authority, path = "/", host;
    uint64_t port = 80;
    uint32_t address = 0;
    bool is_ipv4 = false;
    if (expected) {
        const std::string rest = url.substr(7);
        const size_t slash = rest.find('/');
        // Without a slash the count is npos, which takes all of the rest, and `path` keeps its
        // default "/".
        authority = rest.substr(0, slash);
        if (slash != std::string::npos) path = rest.substr(slash);
        for (const char c : path) {
            // Where char is signed, bytes from 0x80 up would be negative and count as control
            // characters; as unsigned they pass.
            const auto b = static_cast<unsigned char>(c);
            if (b <= 0x20 || b == 0x7F) expected = false;
        }
        // Splits at the first colon, so "h:80:90" has the port text "80:90" and is refused, as is
        // "h:" with no digits.
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos &&
            !reference_unsigned(authority.substr(colon + 1), 65535, port)) {
            expected = false;
        }
        is_ipv4 = reference_ipv4(host, address);
        if (!is_ipv4 && !reference_host_name(host)) expected = false;
    }
    FUZZ_CHECK(accepted == expected);
    if (!accepted) return;
    // The path is left out here: for a URL without one it is "/", which need not come from the
    // input.
    FUZZ_CHECK(lies_within(parsed.host, input) && lies_within(parsed.authority, input));
    FUZZ_CHECK(str(parsed.host) == host && str(parsed.authority) == authority);
    FUZZ_CHECK(str(parsed.path) == path && parsed.port == port);
    FUZZ_CHECK(parsed.host_is_ipv4 == is_ipv4 && (!is_ipv4 || parsed.ipv4_address == address));
}

// The head by the rules read plainly: lines at "\r\n", the status line in three fields,
// the last valid-named Content-Length.
bool reference_head(const std::string& head, ResponseHead& expected) {
    if (str(utf8_prefix(txt(head))) != head) return false;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = head.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(head.substr(start, at - start));
    }
    // The piece after the last "\r\n" is kept even when empty, so lines[0] exists for an empty
    // head too.
    lines.push_back(head.substr(start));
    const std::string& status_line = lines[0];
    const size_t first = status_line.find(' ');
    if (first == std::string::npos) return false;
    const std::string version = status_line.substr(0, first);
    const size_t second = status_line.find(' ', first + 1);
    // With no second space the count is huge and substr stops at the end of the line: "HTTP/1.1
    // 200" gives the code "200" and an empty reason.
    const std::string code = status_line.substr(first + 1, second - first - 1);
    const std::string reason = second == std::string::npos ? "" : status_line.substr(second + 1);
    uint64_t status;
    if (version.size() < 7 || version.rfind("HTTP/1.", 0) != 0) return false;
    if (!reference_unsigned(code, 999, status) || status < 100) return false;
    for (const char c : reason) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
    }
    expected = ResponseHead{static_cast<uint16_t>(status), Text(), false, 0};
    for (size_t i = 1; i < lines.size(); i++) {
        const size_t colon = lines[i].find(':');
        // Lines without a colon are skipped, the empty one included, so a blank line does not end
        // the fields.
        if (colon == std::string::npos) continue;
        std::string name = lines[i].substr(0, colon);
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (name != "content-length") continue;
        // The trimmed text points into a temporary string that lives until the end of this
        // statement; str copies it before then.
        const std::string value = str(trim_white_space(txt(lines[i].substr(colon + 1))));
        // One unreadable value refuses the whole head, even beside a good one. Otherwise each
        // later line overwrites the value: 5 followed by 7 leaves 7.
        if (!reference_unsigned(value, std::numeric_limits<uint64_t>::max(),
                                expected.content_length)) {
            return false;
        }
        expected.has_content_length = true;
    }
    return true;
}

void check_head(Text input) {
    ResponseHead parsed{};
    ResponseHead expected{};
    const bool accepted = parse_response_head(input, parsed);
    // The same call gives the reference verdict and fills `expected`, which may be half-filled
    // after a refusal and is read only past the return below.
    FUZZ_CHECK(accepted == reference_head(str(input), expected));
    if (!accepted) return;
    FUZZ_CHECK(parsed.status == expected.status);
    FUZZ_CHECK(parsed.has_content_length == expected.has_content_length);
    FUZZ_CHECK(!parsed.has_content_length || parsed.content_length == expected.content_length);
    // An empty reason may point anywhere, so only a non-empty one must lie in the input.
    FUZZ_CHECK(parsed.reason.empty() || lies_within(parsed.reason, input));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Text input = text_of(data, size);
    check_url(input);
    check_head(input);
    return 0;
}
