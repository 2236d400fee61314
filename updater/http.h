// The HTTP/1.0 client side (RFC 1945) of a release download: the GET request, the
// response head read into the shared buffer and parsed. Bodies are the caller's: they pass
// through the same buffer after the head.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/error.h"
#include "runtime/text.h"
#include "updater/url.h"

// Every receive of a download waits at most this long for the server.
inline constexpr uint64_t receive_timeout_ms = 30000;
// The whole response head must have arrived this long after the connection was made, however
// the server spaces its bytes: a head dripped a byte at a time cannot hold the updater.
inline constexpr uint64_t head_seconds_max = 30;

// A span of time counted on the kernel's clock of seconds from `start_seconds`.
struct TimeBudget {
    uint32_t start_seconds;
    uint64_t allowed_seconds;
};
TimeBudget start_time_budget(uint64_t allowed_seconds);
// The time-out for the next receive: what is left of the budget, at most
// receive_timeout_ms; TimedOut once nothing is left. The clock counts whole seconds, so a
// budget may run up to one second long.
Result<uint64_t> receive_timeout_within(const TimeBudget& budget);
inline constexpr uint16_t http_status_ok = 200;
inline constexpr Text head_terminator = "\r\n\r\n";

struct ResponseHead {
    uint16_t status;
    Text reason; // possibly empty; lies in the head
    bool has_content_length;
    uint64_t content_length;
};

// False for a head that is not valid UTF-8, has no "HTTP/1." status line with a code from
// 100 to 999, carries a control character in its reason phrase, or has a Content-Length
// that is not a strict unsigned 64-bit decimal. The head excludes its final "\r\n\r\n".
bool parse_response_head(Text head, ResponseHead& parsed);

// Sends "GET path HTTP/1.0" with the Host, User-Agent and Connection lines, composed in
// `scratch` first so that the request leaves in one piece. The User-Agent names the running
// system's version when `version` is non-empty.
ErrorKind send_request(uint64_t connection, const ParsedUrl& url, Text version, uint8_t* scratch,
                       size_t scratch_bytes);

// Where the head ended in the receive buffer: `head_bytes` before its "\r\n\r\n", and all the
// bytes received so far (the first body bytes follow the terminator).
struct ReceivedHead {
    size_t head_bytes;
    size_t received_bytes;
};

// Receives until the buffer holds "\r\n\r\n", within head_seconds_max of the call. A close
// before it is BadHttpAnswer; a head that leaves no room after it in the buffer is TooLarge;
// a receive failure is its kind, and the time running out TimedOut.
Result<ReceivedHead> receive_head(uint64_t connection, uint8_t* buffer, size_t capacity);
