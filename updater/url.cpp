// URL parsing by the rules of the update server's URLs, and the server URL file. The
// parser only splits and checks: it keeps slices of the URL and copies nothing.
#include "updater/url.h"

#include <limits>

#include "runtime/kernel.h"
#include "updater/paths.h"
#include "updater/strict_number.h"

namespace {

inline constexpr Text http_scheme = "http://";
inline constexpr size_t host_name_max_bytes = 253;
inline constexpr size_t label_max_bytes = 63;
inline constexpr size_t ipv4_octets = 4;
inline constexpr uint64_t octet_max = 255;

bool is_label_byte(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_valid_label(Text label) {
    if (label.empty() || label.length > label_max_bytes) return false;
    if (label.byte(0) == '-' || label.byte(label.length - 1) == '-') return false;
    for (size_t i = 0; i < label.length; i++) {
        if (!is_label_byte(label.byte(i))) return false;
    }
    return true;
}

bool is_valid_host_name(Text host) {
    if (host.empty() || host.length > host_name_max_bytes) return false;
    for (size_t start = 0;;) {
        const size_t end = find_byte(host, '.', start);
        if (!is_valid_label(Text(host.data + start, end - start))) return false;
        if (end == host.length) return true;
        start = end + 1;
    }
}

// Four "."-separated strict 8-bit decimals; one more field is asked for so that a fifth
// shows up as a miscount.
bool parse_ipv4(Text host, uint32_t& address) {
    Text octets[ipv4_octets + 1];
    if (split_fields(host, '.', octets, ipv4_octets + 1) != ipv4_octets) return false;
    uint32_t value = 0;
    for (size_t i = 0; i < ipv4_octets; i++) {
        uint64_t number;
        if (!parse_strict_unsigned(octets[i], octet_max, number)) return false;
        value = (value << 8) | static_cast<uint32_t>(number);
    }
    address = value;
    return true;
}

bool is_valid_request_path(Text path) {
    for (size_t i = 0; i < path.length; i++) {
        if (path.byte(i) <= 0x20 || path.byte(i) == 0x7F) return false;
    }
    return true;
}

bool parse_authority(Text authority, ParsedUrl& parsed) {
    const size_t colon = find_byte(authority, ':');
    parsed.host = text_slice(authority, 0, colon);
    parsed.port = default_http_port;
    if (colon < authority.length) {
        uint64_t port;
        if (!parse_strict_unsigned(text_slice(authority, colon + 1),
                                   std::numeric_limits<uint16_t>::max(), port)) {
            return false;
        }
        parsed.port = static_cast<uint16_t>(port);
    }
    parsed.host_is_ipv4 = parse_ipv4(parsed.host, parsed.ipv4_address);
    return parsed.host_is_ipv4 || is_valid_host_name(parsed.host);
}

// The trimmed server URL of prefix + "/system/update-url.txt" without trailing "/", in
// `content`; empty when the file cannot be read or says nothing.
Text server_url_of(Text prefix, uint8_t (&content)[update_url_file_bytes]) {
    PathBuffer path;
    const Result<Text> full = join_path(path, {prefix, update_url_path});
    if (!full.ok()) return Text();
    const Result<uint64_t> got = kernel::read_file(full.value, content, update_url_file_bytes);
    if (!got.ok()) return Text();
    return without_trailing_slashes(trim_white_space(utf8_prefix(content, got.value)));
}

} // namespace

bool parse_url(Text url, ParsedUrl& parsed) {
    if (!starts_with(url, http_scheme)) return false;
    const Text rest = text_slice(url, http_scheme.length);
    const size_t slash = find_byte(rest, '/');
    ParsedUrl result{};
    result.authority = text_slice(rest, 0, slash);
    result.path = slash < rest.length ? text_slice(rest, slash) : Text("/");
    if (!is_valid_request_path(result.path) || !parse_authority(result.authority, result)) {
        return false;
    }
    parsed = result;
    return true;
}

bool read_update_url(Text root, Text offered_version, BaseUrlBuffer& out, Text& base_url) {
    uint8_t content[update_url_file_bytes];
    // A root without its own file falls back to the running system's server.
    Text server = server_url_of(root, content);
    if (server.empty()) server = server_url_of(Text(), content);
    if (server.empty()) return false;
    base_url = join_into(out.bytes, sizeof out.bytes, {server, "/", offered_version});
    return true;
}
