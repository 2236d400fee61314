// Fuzzes one file's download with any answer a server can give, in any pieces, at any pace:
// the input is the server. Whatever it sends, the transfer ends after at most a receive more
// than the pieces sent, commits the target only with the signed content and within its
// limit, closes the connection and the target, and prints at most one line, free of control
// characters.
//
// Input: one byte of settings (bits 0-1: seconds the clock moves at each read; bit 2: the
// server keeps the connection open after its last piece; bit 3: a signed limit of 64 bytes
// instead of none), then pieces as a length byte and that many bytes, each one receive.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/kernel.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "updater/download.h"

namespace {

constexpr uint64_t target_handle = 5;
constexpr uint64_t connection_handle = 1;
// The SHA-256 of "new a\n", the content the manifest signs.
constexpr const char* signed_content = "new a\n";
constexpr const char* signed_digest =
    "77981ea7ac834d42c8597b6879cf9e934679a54e817b2cd2ef461160026d7714";

struct Server {
    std::vector<std::string> pieces;
    size_t next = 0;
    bool keeps_open = false;
    uint32_t seconds = 0;
    uint32_t seconds_per_read = 0;
    size_t receives = 0;
    bool connected = false;
    int closes = 0;
    bool target_open = false;
    bool committed = false;
    std::string written;
    std::string console;
};
Server server;

int64_t failure(ErrorKind kind) {
    return -(static_cast<int64_t>(kind) + 1);
}

const char* at(uint64_t address) {
    return reinterpret_cast<const char*>(address);
}

int64_t receive(uint64_t buffer, uint64_t capacity) {
    server.receives++;
    while (server.next < server.pieces.size() && server.pieces[server.next].empty()) server.next++;
    if (server.next == server.pieces.size()) {
        return server.keeps_open ? failure(ErrorKind::TimedOut) : 0;
    }
    std::string& piece = server.pieces[server.next];
    const size_t n = std::min<size_t>(capacity, piece.size());
    std::memcpy(reinterpret_cast<void*>(buffer), piece.data(), n);
    piece.erase(0, n);
    return static_cast<int64_t>(n);
}

} // namespace

extern "C" int64_t kernel_call(uint64_t number, uint64_t a, uint64_t b, uint64_t c, uint64_t) {
    switch (static_cast<KernelCall>(number)) {
    case KernelCall::exit:
        __builtin_trap(); // only panic exits: a finding
    case KernelCall::console_write:
        server.console.append(at(a), b);
        return 0;
    case KernelCall::clock_seconds:
        server.seconds += server.seconds_per_read;
        return server.seconds;
    case KernelCall::read_file:
        return failure(ErrorKind::NotFound);
    case KernelCall::stat:
        return failure(ErrorKind::NotFound);
    case KernelCall::create:
        return failure(ErrorKind::AlreadyExists);
    case KernelCall::open:
        FUZZ_CHECK(!server.target_open);
        server.target_open = true;
        return target_handle;
    case KernelCall::write:
        FUZZ_CHECK(a == target_handle && server.target_open);
        server.written.append(at(b), c);
        return 0;
    case KernelCall::close:
        FUZZ_CHECK(a == target_handle && server.target_open);
        server.target_open = false;
        server.committed = b == static_cast<uint64_t>(Commit::Keep);
        return 0;
    case KernelCall::net_connect:
        FUZZ_CHECK(!server.connected);
        server.connected = true;
        return connection_handle;
    case KernelCall::net_send:
        return static_cast<int64_t>(c);
    case KernelCall::net_receive:
        FUZZ_CHECK(a == connection_handle && server.closes == 0);
        return receive(b, c);
    case KernelCall::net_close:
        FUZZ_CHECK(a == connection_handle);
        server.closes++;
        return 0;
    default:
        return failure(ErrorKind::NotSupported);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    server = Server{};
    if (size == 0) return 0;
    const uint8_t settings = data[0];
    server.seconds_per_read = settings & 3;
    server.keeps_open = (settings & 4) != 0;
    const SizeLimit limit =
        (settings & 8) != 0 ? SizeLimit{64, LimitSource::SizesList} : unlisted_file_limit;
    for (size_t at = 1; at < size;) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        server.pieces.emplace_back(reinterpret_cast<const char*>(data + at + 1), length);
        at += 1 + length;
    }
    const size_t pieces = server.pieces.size();
    const bool done = download_file("/r", "http://127.0.0.1:8080/2.0.0", "/apps/a",
                                    Text(signed_digest, 64), limit);
    // Every piece is one receive at most (a piece of the head may be taken in part), and
    // after the last there is one more at most: the close, or the time running out.
    FUZZ_CHECK(server.receives <= 2 * pieces + 2);
    FUZZ_CHECK(!server.target_open);
    FUZZ_CHECK(server.closes == 1);
    FUZZ_CHECK(server.written.size() <= limit.bytes);
    FUZZ_CHECK(done == server.committed);
    if (done) {
        FUZZ_CHECK(server.written == signed_content);
        FUZZ_CHECK(server.console.empty());
    } else {
        FUZZ_CHECK(!server.console.empty() && server.console.back() == '\n');
        FUZZ_CHECK(server.console.find('\n') == server.console.size() - 1);
    }
    for (const char ch : server.console) {
        const auto byte = static_cast<uint8_t>(ch);
        FUZZ_CHECK(byte == '\n' || (byte >= 0x20 && byte != 0x7F));
    }
    for (size_t i = 0; i + 1 < server.console.size(); i++) {
        const auto lead = static_cast<uint8_t>(server.console[i]);
        const auto next = static_cast<uint8_t>(server.console[i + 1]);
        FUZZ_CHECK(!(lead == 0xC2 && next >= 0x80 && next <= 0x9F));
    }
    return 0;
}
