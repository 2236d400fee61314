// The host kernel's network calls against sockets of the test's own on 127.0.0.1: name
// resolution, connecting, sending and receiving with the time-out, the peer's close, and
// the handle table.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/unit/host/host_fixture.h"

namespace {

// Runs the host kernel's network calls against real TCP sockets on the loopback address, with both
// ends in one thread. A Listener is the server side and the NetworkTest helpers issue the kernel
// calls, whose negative results kind_of turns into an error kind. A test connects first and
// accepts afterwards: the operating system finishes the handshake from the listen queue, so
// connect does not wait for accept_one. Addresses are plain numbers with the first octet in the
// top byte, as in this constant.
constexpr uint32_t loopback = 0x7F000001;

// A listening socket on a port the OS picks; accepted connections are the test's.
struct Listener {
    int fd = -1;
    uint16_t port = 0;

    // EXPECT rather than ASSERT, because the ASSERT macros return from the function and do not
    // compile in a constructor. After a failed step the rest still runs.
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(loopback);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The queue must hold connections that a test never accepts; the table test leaves
        // eighteen of them.
        EXPECT_EQ(::listen(fd, 32), 0);
        socklen_t length = sizeof address;
        // The bind asked for port 0, so the port really given has to be read back from the socket.
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    // Blocks until a connection is queued. The caller owns the returned descriptor, as the
    // destructor closes just the listening one.
    int accept_one() const { return ::accept(fd, nullptr, nullptr); }
};

struct NetworkTest : HostKernelTest {
    int64_t resolve(std::string_view host) { return call_path(KernelCall::net_resolve, host); }
    // Both arguments are 64 bits wide so that out-of-range values reach the kernel call uncut.
    // These member names hide the socket functions, which is why the tests write ::send and
    // ::close for their own end.
    int64_t connect(uint64_t address, uint64_t port) {
        return call(KernelCall::net_connect, address, port);
    }
    int64_t send(int64_t connection, std::string_view data) {
        return call(KernelCall::net_send, connection, address_of(data.data()), data.size());
    }
    // An error and the peer's close both give an empty string; pass result to tell a negative
    // value from 0.
    std::string receive(int64_t connection, size_t capacity, uint64_t timeout_ms,
                        int64_t* result = nullptr) {
        std::string buffer(capacity, '\0');
        const int64_t r = call(KernelCall::net_receive, connection, address_of(buffer.data()),
                               capacity, timeout_ms);
        if (result) *result = r;
        return r < 0 ? "" : buffer.substr(0, static_cast<size_t>(r));
    }
    int64_t close(int64_t connection) { return call(KernelCall::net_close, connection); }
};

TEST_F(NetworkTest, ResolvesIPv4NamesWithTheFirstOctetOnTop) {
    EXPECT_EQ(resolve("127.0.0.1"), loopback);
    EXPECT_EQ(resolve("localhost"), loopback);
    EXPECT_EQ(resolve("10.1.2.3"), 0x0A010203);
    // Without a reachable name server the answer is "no network" instead.
    const ErrorKind unknown = kind_of(resolve("no-such-host.invalid"));
    // The .invalid domain is reserved and never registered, so a working name server cannot find
    // the name.
    EXPECT_TRUE(unknown == ErrorKind::NotFound || unknown == ErrorKind::NoNetwork)
        << static_cast<int>(unknown);
    EXPECT_EQ(kind_of(resolve("")), ErrorKind::InvalidArgument);
    // The explicit length keeps the zero byte and what follows; built from the bare literal, the
    // view would end after "a".
    EXPECT_EQ(kind_of(resolve(std::string_view("a\0b", 3))), ErrorKind::InvalidArgument);
    EXPECT_EQ(kind_of(resolve(std::string(254, 'a'))), ErrorKind::InvalidArgument);
}

TEST_F(NetworkTest, BytesGoBothWaysAndThePeersCloseIsZero) {
    Listener listener;
    const int64_t connection = connect(loopback, listener.port);
    ASSERT_GT(connection, 0);
    const int peer = listener.accept_one();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(send(connection, "GET / HTTP/1.0\r\n\r\n"), 18);
    char request[64] = {};
    // TCP may deliver the request in pieces; MSG_WAITALL waits for the full 18 bytes.
    EXPECT_EQ(::recv(peer, request, 18, MSG_WAITALL), 18);
    EXPECT_EQ(std::string(request, 18), "GET / HTTP/1.0\r\n\r\n");
    ASSERT_EQ(::send(peer, "answer", 6, 0), 6);
    EXPECT_EQ(receive(connection, 3, 10000), "ans"); // at most the capacity
    EXPECT_EQ(receive(connection, 100, 10000), "wer");
    ::close(peer);
    // Starts at -1 so that the 0 checked below must come from the call.
    int64_t result = -1;
    EXPECT_EQ(receive(connection, 100, 10000, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(close(connection), 0);
}

// HALVEX_TIME_SCALE: a receive waits a real N-th of its time-out, and the clock the program
// reads moves N seconds for each real one, so a bound of minutes passes in a moment.
TEST_F(NetworkTest, AScaledTimeOutIsWaitedAsTheScaledClockCountsIt) {
    HostSettings settings;
    settings.root = root.c_str();
    settings.time_scale = "1000";
    ASSERT_EQ(host_kernel_configure(settings), "");
    Listener listener;
    const int64_t connection = connect(loopback, listener.port);
    ASSERT_GT(connection, 0);
    const int peer = listener.accept_one();
    const int64_t before = call(KernelCall::clock_seconds);
    const auto started = std::chrono::steady_clock::now();
    int64_t result = 0;
    (void)receive(connection, 100, 30000, &result); // 30 s for the program, 30 ms for real
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(kind_of(result), ErrorKind::TimedOut);
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_GE(call(KernelCall::clock_seconds) - before, 30);
    ::close(peer);
    for (const char* scale : {"0", "x", "-1", "1.5", "01", "1000001", "99999999999999999999"}) {
        settings.time_scale = scale;
        const std::string problem = host_kernel_configure(settings);
        EXPECT_EQ(problem.rfind("HALVEX_TIME_SCALE: '", 0), 0u) << scale << ": " << problem;
    }
}

TEST_F(NetworkTest, AReceiveGivesUpAfterItsTimeOut) {
    Listener listener;
    const int64_t connection = connect(loopback, listener.port);
    ASSERT_GT(connection, 0);
    const int peer = listener.accept_one();
    int64_t result = 0;
    (void)receive(connection, 100, 20, &result);
    EXPECT_EQ(kind_of(result), ErrorKind::TimedOut);
    // Bytes that arrive later are still there for the next receive.
    ASSERT_EQ(::send(peer, "late", 4, 0), 4);
    EXPECT_EQ(receive(connection, 100, 10000), "late");
    ::close(peer);
    EXPECT_EQ(close(connection), 0);
}

TEST_F(NetworkTest, ConnectingWhereNothingListensIsRefused) {
    uint16_t port;
    {
        // The inner scope closes the listener, leaving a port number that was valid a moment ago
        // but has no socket behind it.
        Listener gone;
        port = gone.port;
    }
    EXPECT_EQ(kind_of(connect(loopback, port)), ErrorKind::ConnectionRefused);
}

TEST_F(NetworkTest, BadArgumentsAndUnknownHandlesAreInvalid) {
    Listener listener;
    // One above the largest IPv4 address; cut to 32 bits it would become 0. Likewise port 65536
    // would become 0 in 16 bits.
    EXPECT_EQ(kind_of(connect(0x100000000ull, listener.port)), ErrorKind::InvalidArgument);
    EXPECT_EQ(kind_of(connect(loopback, 65536)), ErrorKind::InvalidArgument);
    EXPECT_EQ(kind_of(connect(loopback, 0)), ErrorKind::InvalidArgument);
    // No connection is open yet, so even a handle with a plausible number must be refused.
    for (const int64_t handle : {0, 1, 17, -1}) {
        EXPECT_EQ(kind_of(send(handle, "x")), ErrorKind::InvalidArgument) << handle;
        int64_t result = 0;
        (void)receive(handle, 1, 0, &result);
        EXPECT_EQ(kind_of(result), ErrorKind::InvalidArgument) << handle;
        EXPECT_EQ(kind_of(close(handle)), ErrorKind::InvalidArgument) << handle;
    }
    const int64_t connection = connect(loopback, listener.port);
    int64_t result = 0;
    (void)receive(connection, 0, 0, &result);
    // A capacity of 0 is an error even on an open connection, since a result of 0 means that the
    // peer has closed.
    EXPECT_EQ(kind_of(result), ErrorKind::InvalidArgument);
    EXPECT_EQ(kind_of(call(KernelCall::net_send, connection, 0, 10)), ErrorKind::InvalidArgument);
    const int peer = listener.accept_one();
    ASSERT_EQ(::send(peer, "data", 4, 0), 4);
    // Bytes that arrived go straight into the program's buffer, which must be one it can
    // give: address 0 and a range that wraps are refused.
    EXPECT_EQ(kind_of(call(KernelCall::net_receive, connection, 0, 4, 1000)),
              ErrorKind::InvalidArgument);
    // UINT64_MAX - 1 plus 4 bytes wraps round to 2.
    EXPECT_EQ(kind_of(call(KernelCall::net_receive, connection, UINT64_MAX - 1, 4, 1000)),
              ErrorKind::InvalidArgument);
    ::close(peer);
    EXPECT_EQ(close(connection), 0);
    EXPECT_EQ(kind_of(close(connection)), ErrorKind::InvalidArgument); // closed already
}

TEST_F(NetworkTest, TheTableHoldsSixteenConnectionsAndReusesClosedSlots) {
    Listener listener;
    std::vector<int64_t> connections;
    for (int i = 0; i < 16; i++) {
        connections.push_back(connect(loopback, listener.port));
        ASSERT_GT(connections.back(), 0);
    }
    EXPECT_EQ(kind_of(connect(loopback, listener.port)), ErrorKind::AllConnectionsInUse);
    EXPECT_EQ(close(connections[5]), 0);
    EXPECT_EQ(connect(loopback, listener.port), connections[5]);
    // A fresh start of the host kernel closes every connection.
    configure();
    // Must come before the next connect, which may hand out the same handle number again.
    EXPECT_EQ(kind_of(close(connections[0])), ErrorKind::InvalidArgument);
    EXPECT_GT(connect(loopback, listener.port), 0);
}

TEST_F(NetworkTest, SendingToAPeerThatHasGoneIsAResetNotASignal) {
    Listener listener;
    const int64_t connection = connect(loopback, listener.port);
    const int peer = listener.accept_one();
    // Linger switched on with a time of 0 makes close drop the connection with a reset instead of
    // the normal shutdown.
    struct linger abort_close = {1, 0};
    ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close), 0);
    ::close(peer); // an RST
    int64_t result = 0;
    (void)receive(connection, 10, 10000, &result);
    // Waiting for the reset here makes sure it has arrived before the sends below.
    EXPECT_EQ(kind_of(result), ErrorKind::ConnectionReset);
    const std::string data(4096, 'x');
    int64_t sent = 0;
    // Stops at the first error; the cap of 100 keeps the test finite. Writing to a broken
    // connection raises SIGPIPE by default, which would end the test process here.
    for (int i = 0; i < 100 && sent >= 0; i++) sent = send(connection, data);
    EXPECT_EQ(kind_of(sent), ErrorKind::ConnectionReset);
    EXPECT_EQ(close(connection), 0);
}

} // namespace
