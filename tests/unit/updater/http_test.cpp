// Response heads as tables of accepted and refused heads, and the request as it goes out.
#include "updater/http.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/unit/updater/update_trees.h"

namespace {

// The rows also fix what is tolerated: any or no character after "HTTP/1.", a plus sign before a
// number, and blanks around a length. A space before the colon or at the start of the line makes
// it some other header, so its bad value does no harm. When the length is repeated, the last one
// counts.
TEST(ParseResponseHead, ReadsTheStatusReasonAndLastContentLength) {
    struct Case {
        std::string head;
        uint16_t status;
        std::string reason;
        bool has_length;
        uint64_t length;
    } cases[] = {
        {"HTTP/1.0 200 OK", 200, "OK", false, 0},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 9", 404, "Not Found", true, 9},
        {"HTTP/1. 100", 100, "", false, 0},
        {"HTTP/1.0 999 ", 999, "", false, 0},
        {"HTTP/1.x +200 fine  twice\tspaced", 200, "fine  twice\tspaced", false, 0},
        {"HTTP/1.0 200 OK\r\ncOnTeNt-LeNgTh:\t 12 \r\nContent-Length: 18446744073709551615", 200,
         "OK", true, 18446744073709551615ull},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: +7", 200, "OK", true, 7},
        {"HTTP/1.0 200 OK\r\nContent-Length : x\r\n Content-Length: y\r\nno colon here", 200, "OK",
         false, 0},
        {"HTTP/1.0 200 \xc3\xa9t\xc3\xa9\r\nX-Other: \xe2\x82\xac", 200, "\xc3\xa9t\xc3\xa9", false,
         0},
    };
    for (const Case& c : cases) {
        ResponseHead head{};
        ASSERT_TRUE(parse_response_head(txt(c.head), head)) << c.head;
        EXPECT_EQ(head.status, c.status) << c.head;
        EXPECT_EQ(str(head.reason), c.reason) << c.head;
        EXPECT_EQ(head.has_content_length, c.has_length) << c.head;
        // Rows without a length hold 0 only as a filler, so the number is compared only when one
        // is expected.
        if (c.has_length) EXPECT_EQ(head.content_length, c.length) << c.head;
    }
}

// The numeric rows sit just outside the limits: 99 and 1000 around the three-digit statuses, and
// 2^64, one more than the largest length accepted above. A bad length refuses the head even after
// a good one. The row with a null byte passes its size, 16, since the string would otherwise end
// at that byte and lose what it tests.
TEST(ParseResponseHead, RefusesMalformedHeads) {
    const std::string refused[] = {
        "",
        "HTTP/1.0",
        "HTTP/1.0 ",
        "HTTP/1.0  200 OK",
        "HTTP/2 200 OK",
        "HTTP/1 200 OK",
        "http/1.0 200 OK",
        "HTTP/1.0 99 OK",
        "HTTP/1.0 1000 OK",
        "HTTP/1.0 2OO OK",
        "HTTP/1.0 200 OK\r\nContent-Length: ",
        "HTTP/1.0 200 OK\r\nContent-Length: 1 2",
        "HTTP/1.0 200 OK\r\nContent-Length: -1",
        "HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551616",
        "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: five",
        "HTTP/1.0 200 \xff",
        "HTTP/1.0 200 OK\r\nX: \xc3",
        "HTTP/1.0 404 \x1b[2J",
        "HTTP/1.0 404 Not\x7f",
        std::string("HTTP/1.0 404 a\0b", 16),
        "HTTP/1.0 200 OK\nContent-Length: 5", // a bare line feed is no line break

    };
    for (const std::string& head : refused) {
        ResponseHead parsed{};
        EXPECT_FALSE(parse_response_head(txt(head), parsed)) << head;
    }
}

// The fake kernel is shared state. Resetting it before each test makes the first connection a test
// opens connections[0], which the tests rely on.
class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override { fake_kernel_reset(); }
};

// A URL without a path asks for "/", the port appears in Host only when the URL has one, and an
// empty version drops the slash from User-Agent as well.
TEST_F(HttpTest, TheRequestCarriesThePathTheAuthorityAndTheVersion) {
    struct Case {
        std::string url, version, request;
    } cases[] = {
        {"http://h:8080/1.4.0/system/kernel.bin", "1.3.0",
         "GET /1.4.0/system/kernel.bin HTTP/1.0\r\nHost: h:8080\r\nUser-Agent: Halvex/1.3.0\r\n"
         "Connection: close\r\n\r\n"},
        {"http://h", "",
         "GET / HTTP/1.0\r\nHost: h\r\nUser-Agent: Halvex\r\nConnection: close\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // Each row reads connections[0], so the previous row's connection has to go first.
        fake_kernel_reset();
        fake_kernel().connection_script = {""};
        // The address and port are arbitrary: the expected Host line comes from the parsed URL,
        // not from the connection.
        const Result<uint64_t> connection = kernel::net_connect(1, 80);
        ParsedUrl url{};
        ASSERT_TRUE(parse_url(txt(c.url), url));
        uint8_t scratch[1024];
        EXPECT_EQ(send_request(connection.value, url, txt(c.version), scratch, sizeof scratch),
                  no_error);
        EXPECT_EQ(fake_kernel().connections[0].sent, c.request) << c.url;
    }
}

// The text before the run of a's is 20 bytes, so the long rows have heads of exactly 65532 and
// 65531 bytes. With the 4-byte terminator the first fills all 65536 bytes and is refused, while
// the second leaves one byte free and passes. A reply that ends before any terminator is a bad
// answer, not one that is too large.
TEST_F(HttpTest, TheHeadMustEndWithRoomAfterItInTheBuffer) {
    struct Case {
        std::string reply;
        ErrorKind error;
        size_t head_bytes;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\nbody", no_error, 15},
        {"HTTP/1.0 200 OK\r\nX: " + std::string(65532 - 20, 'a') + "\r\n\r\n", ErrorKind::TooLarge,
         0},
        {"HTTP/1.0 200 OK\r\nX: " + std::string(65531 - 20, 'a') + "\r\n\r\n", no_error, 65531},
        {"HTTP/1.0 200 OK\r\nX: " + std::string(70000, 'a'), ErrorKind::TooLarge, 0},
        {"HTTP/1.0 200 OK\r\n", ErrorKind::BadHttpAnswer, 0},
        {"", ErrorKind::BadHttpAnswer, 0},
    };
    // Static keeps 64 KiB off the stack. The contents are not cleared between rows.
    static uint8_t buffer[65536];
    for (const Case& c : cases) {
        fake_kernel_reset();
        fake_kernel().connection_script = {c.reply};
        const uint64_t connection = kernel::net_connect(1, 80).value;
        const Result<ReceivedHead> head = receive_head(connection, buffer, sizeof buffer);
        EXPECT_EQ(head.error, c.error) << c.reply.substr(0, 40);
        if (c.error == no_error) EXPECT_EQ(head.value.head_bytes, c.head_bytes);
    }
}

TEST_F(HttpTest, ATerminatorSplitAcrossReceivesIsFound) {
    fake_kernel().connection_script = {""};
    const uint64_t connection = kernel::net_connect(1, 80).value;
    // Replaces the scripted reply with three separate chunks, so no single receive holds the whole
    // terminator.
    fake_kernel().connections[0].replies = {"HTTP/1.0 200 OK\r", "\n\r", "\nbody"};
    uint8_t buffer[64];
    const Result<ReceivedHead> head = receive_head(connection, buffer, sizeof buffer);
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(head.value.head_bytes, 15u);
    // Counts everything received, 16 + 2 + 5 bytes. The body starts after the head and its
    // terminator, at 15 + 4 = 19, so four body bytes are already in the buffer.
    EXPECT_EQ(head.value.received_bytes, 23u);
}

TEST_F(HttpTest, AReceiveFailureIsItsKind) {
    fake_kernel().connection_script = {""};
    const uint64_t connection = kernel::net_connect(1, 80).value;
    // The kernel's error must come through unchanged, unlike an empty reply, which is reported as
    // BadHttpAnswer.
    fake_kernel().connections[0].receive_error = ErrorKind::TimedOut;
    uint8_t buffer[64];
    EXPECT_EQ(receive_head(connection, buffer, sizeof buffer).error, ErrorKind::TimedOut);
}

} // namespace
