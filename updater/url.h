// Update server URLs: the server URL a root names in "/system/update-url.txt", the base URL
// of one release below it, and the one URL form the HTTP client accepts, http:// with a
// host name or an IPv4 literal, an optional port and a path (RFC 3986, narrowed).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/text.h"

inline constexpr size_t update_url_file_bytes = 256;
inline constexpr size_t base_url_bytes = 320;
inline constexpr size_t file_url_bytes = 512;
inline constexpr uint16_t default_http_port = 80;
inline constexpr Text update_url_path = "/system/update-url.txt";

// The parts of a URL; every text lies in the URL itself.
struct ParsedUrl {
    Text host;
    uint16_t port;
    Text authority; // host, or host + ":" + port, exactly as written: the Host header
    Text path;      // from the first "/" after the authority; "/" when there is none
    bool host_is_ipv4;
    uint32_t ipv4_address; // when host_is_ipv4: the first octet in the top byte
};

// False for anything but http://host[:port][/path] with a valid host and a path of
// visible ASCII and UTF-8 bytes (nothing at or below 0x20, no 0x7F).
bool parse_url(Text url, ParsedUrl& parsed);

struct BaseUrlBuffer {
    char bytes[base_url_bytes];
};

// Server URL + "/" + offered version into `out`. The server URL is the trimmed text of the
// root's "/system/update-url.txt", else of the running system's, without trailing "/";
// false when both give nothing.
bool read_update_url(Text root, Text offered_version, BaseUrlBuffer& out, Text& base_url);
