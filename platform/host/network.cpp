// Connections are slots of a fixed table holding a socket descriptor; a handle is the
// slot's index plus one, so 0 is never a handle. A receive takes what has arrived at once
// and otherwise polls, so that the program's time-out holds however the peer behaves; it
// takes at most one chunk (guest_copy.h) per call.
#include "platform/host/network.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/errors.h"
#include "platform/host/guest_copy.h"
#include "runtime/count_of.h"

namespace host {

namespace {

constexpr size_t connection_count = 16;
// The longest host name DNS can carry (RFC 1035: 255 octets on the wire).
constexpr size_t host_name_max_bytes = 253;
constexpr uint64_t port_max = 65535;
constexpr uint64_t address_max = 0xFFFFFFFF;

int sockets[connection_count] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
static_assert(count_of(sockets) == connection_count);

int socket_of(uint64_t connection) {
    if (connection == 0 || connection > connection_count) return -1;
    return sockets[connection - 1];
}

// getaddrinfo's failures in the kernel's kinds: an unknown name is NotFound, a name
// server that cannot be asked is "no network".
int64_t resolve_failure(int status) {
    switch (status) {
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return failure(ErrorKind::NotFound);
    case EAI_AGAIN:
    case EAI_FAIL:
        return failure(ErrorKind::NoNetwork);
    case EAI_MEMORY:
        return failure(ErrorKind::OutOfMemory);
    case EAI_SYSTEM:
        return errno_failure(errno);
    default:
        return failure(ErrorKind::UnknownError);
    }
}

int64_t milliseconds_now() {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now); // CLOCK_MONOTONIC always exists
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t deadline_after(uint64_t timeout_ms) {
    return milliseconds_now() + static_cast<int64_t>(std::min<uint64_t>(timeout_ms, INT32_MAX));
}

// Waits until the socket is readable (data, the peer's close or an error): 0, or TimedOut
// once the deadline has passed. Signals do not shorten the wait.
int64_t wait_readable(int fd, int64_t deadline_ms) {
    for (;;) {
        const int64_t left = std::max<int64_t>(deadline_ms - milliseconds_now(), 0);
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left));
        if (ready > 0) return 0;
        if (ready < 0 && errno != EINTR) return errno_failure(errno);
        if (ready == 0 && left == 0) return failure(ErrorKind::TimedOut);
    }
}

// What one receive without waiting gives when nothing has arrived yet.
constexpr ssize_t nothing_yet = -2;

// One receive without waiting, straight into the program's buffer: the bytes (0 for the
// peer's close), nothing_yet, or -1 with errno set (EFAULT for a buffer it cannot take).
ssize_t receive_now(GuestMemory& memory, int fd, uint64_t buffer, size_t want) {
    for (;;) {
        const ssize_t got = memory.receive_from_socket(fd, buffer, want, MSG_DONTWAIT);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return nothing_yet;
        return -1;
    }
}

} // namespace

int64_t net_resolve(GuestMemory& memory, uint64_t host, uint64_t host_length) {
    std::string name;
    HOST_TRY(copy_text_in(memory, host, host_length, host_name_max_bytes,
                          ErrorKind::InvalidArgument, name));
    if (name.empty() || name.find('\0') != std::string::npos) {
        return failure(ErrorKind::InvalidArgument);
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (status != 0) return resolve_failure(status);
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const uint32_t value = ntohl(address->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return value;
}

int64_t net_connect(uint64_t address, uint64_t port) {
    if (address > address_max || port == 0 || port > port_max) {
        return failure(ErrorKind::InvalidArgument);
    }
    int* slot = std::find(std::begin(sockets), std::end(sockets), -1);
    if (slot == std::end(sockets)) return failure(ErrorKind::AllConnectionsInUse);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno_failure(errno);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr.s_addr = htonl(static_cast<uint32_t>(address));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        const int error = errno;
        (void)::close(fd); // never connected: nothing to report
        // An interrupted connect goes on in the background; waiting for it is not worth
        // the code, the program sees the interruption as a reset.
        return error == EINTR ? failure(ErrorKind::ConnectionReset) : errno_failure(error);
    }
    *slot = fd;
    return (slot - std::begin(sockets)) + 1;
}

// Sends what the socket takes of at most one chunk: the bytes sent.
int64_t net_send(GuestMemory& memory, uint64_t connection, uint64_t data, uint64_t length) {
    const int fd = socket_of(connection);
    if (fd < 0) return failure(ErrorKind::InvalidArgument);
    static uint8_t chunk[chunk_bytes];
    const size_t piece = std::min<uint64_t>(length, chunk_bytes);
    if (data + piece < data || !memory.read(data, chunk, piece)) {
        return failure(ErrorKind::InvalidArgument);
    }
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone is ConnectionReset, not SIGPIPE.
        const ssize_t sent = ::send(fd, chunk, piece, MSG_NOSIGNAL);
        if (sent >= 0) return sent;
        if (errno != EINTR) return errno_failure(errno);
    }
}

int64_t net_receive(GuestMemory& memory, uint64_t connection, uint64_t buffer, uint64_t capacity,
                    uint64_t timeout_ms) {
    const int fd = socket_of(connection);
    if (fd < 0 || capacity == 0) return failure(ErrorKind::InvalidArgument);
    const size_t want = std::min<uint64_t>(capacity, chunk_bytes);
    if (buffer + want < buffer) return failure(ErrorKind::InvalidArgument);
    // Data already there is taken without a poll: a stream of 64 KiB pieces costs one
    // system call each.
    ssize_t got = receive_now(memory, fd, buffer, want);
    const int64_t deadline_ms = got == nothing_yet ? deadline_after(scaled_wait_ms(timeout_ms)) : 0;
    while (got == nothing_yet) {
        HOST_TRY(wait_readable(fd, deadline_ms));
        got = receive_now(memory, fd, buffer, want);
    }
    if (got < 0) return errno_failure(errno); // EFAULT is InvalidArgument
    return got;
}

int64_t net_close(uint64_t connection) {
    const int fd = socket_of(connection);
    if (fd < 0) return failure(ErrorKind::InvalidArgument);
    (void)::close(fd); // a TCP close reports nothing the program could act on
    sockets[connection - 1] = -1;
    return 0;
}

void close_all_connections() {
    for (size_t i = 0; i < connection_count; i++) {
        if (sockets[i] >= 0) (void)net_close(i + 1); // a known handle: cannot fail
    }
}

} // namespace host
