// URLs as tables of accepted and refused texts, and the server URL read from a root with
// its fallback to the running system.
#include "updater/url.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/unit/updater/update_trees.h"

namespace {

TEST(ParseUrl, SplitsAcceptedUrlsIntoHostPortAuthorityAndPath) {
    // The authority is the host and port as written, while the port is the parsed number:
    // "h:+0081" keeps its text and gives 81. Without a port the number is 80, and without a path
    // the path is "/". Query and fragment stay part of the path.
    struct Case {
        std::string url, host;
        uint16_t port;
        std::string authority, path;
        bool ipv4;
        uint32_t address;
    } cases[] = {
        {"http://updates.example.org/halvex/1.4.0/system/kernel.bin", "updates.example.org", 80,
         "updates.example.org", "/halvex/1.4.0/system/kernel.bin", false, 0},
        {"http://127.0.0.1:8080/x", "127.0.0.1", 8080, "127.0.0.1:8080", "/x", true, 0x7F000001},
        {"http://host", "host", 80, "host", "/", false, 0},
        {"http://h:+0081/", "h", 81, "h:+0081", "/", false, 0},
        {"http://10.0.0.255:65535/a?b=c#d", "10.0.0.255", 65535, "10.0.0.255:65535", "/a?b=c#d",
         true, 0x0A0000FF},
        {"http://256.1.1.1/", "256.1.1.1", 80, "256.1.1.1", "/", false, 0}, // a name, not IPv4
        {"http://a-b.c9/\xc3\xa9", "a-b.c9", 80, "a-b.c9", "/\xc3\xa9", false, 0},
        {"http://" + std::string(63, 'a') + "." + std::string(63, 'b') + "/",
         std::string(63, 'a') + "." + std::string(63, 'b'), 80,
         std::string(63, 'a') + "." + std::string(63, 'b'), "/", false, 0},
    };
    for (const Case& c : cases) {
        ParsedUrl parsed{};
        ASSERT_TRUE(parse_url(txt(c.url), parsed)) << c.url;
        EXPECT_EQ(str(parsed.host), c.host) << c.url;
        EXPECT_EQ(parsed.port, c.port) << c.url;
        EXPECT_EQ(str(parsed.authority), c.authority) << c.url;
        EXPECT_EQ(str(parsed.path), c.path) << c.url;
        EXPECT_EQ(parsed.host_is_ipv4, c.ipv4) << c.url;
        if (c.ipv4) EXPECT_EQ(parsed.ipv4_address, c.address) << c.url;
    }
}

TEST(ParseUrl, RefusesEverythingElse) {
    // One byte more than the 63-byte labels accepted in the table above.
    const std::string long_label = std::string(64, 'a');
    // Five labels of 50 bytes and four dots make 254. Each label is short enough by itself, so
    // only the limit on the whole name can refuse it.
    const std::string long_name = std::string(50, 'a') + "." + std::string(50, 'b') + "." +
                                  std::string(50, 'c') + "." + std::string(50, 'd') + "." +
                                  std::string(50, 'e'); // 254 bytes
    const std::string refused[] = {
        "https://h/",
        "HTTP://h/",
        "Http://h/",
        "http:/h/",
        "http://",
        "http:///x",
        "http://h:/",
        "http://h:65536/",
        "http://h:8a/",
        "http://h:-1/",
        "http://h/a b",
        "http://h/a\tb",
        "http://h/\x7f",
        "http://-h/",
        "http://h-/",
        "http://bad-.example/",
        "http://a..b/",
        "http://.a/",
        "http://a./",
        "http://a_b/",
        "http://a b/",
        "http://user@h/",
        "http://[::1]/",
        "http://h:80:80/",
        "http://\xc3\xa9/",
        "http://" + long_label + "/",
        "http://" + long_name + "/",
        " http://h/",
    };
    for (const std::string& url : refused) {
        ParsedUrl parsed{};
        EXPECT_FALSE(parse_url(txt(url), parsed)) << url;
    }
}

class ReadUpdateUrl : public ::testing::Test {
  protected:
    // Clears the running system's own URL file along with the rest, so a fallback left by one test
    // cannot answer in another.
    void SetUp() override { fake_kernel_reset(); }

    std::string base(const std::string& root, const std::string& version = "1.4.0") {
        BaseUrlBuffer buffer;
        Text url;
        if (!read_update_url(txt(root), txt(version), buffer, url)) return "<none>";
        return str(url);
    }
};

TEST_F(ReadUpdateUrl, TrimsWhiteSpaceAndTrailingSlashes) {
    // However many slashes end the text, exactly one stands before the version. The last text
    // begins with U+2003 EM SPACE in UTF-8, so trimming has to know white space beyond ASCII.
    for (const char* written : {"http://u/halvex", "http://u/halvex/", " \thttp://u/halvex//\r\n",
                                "\xe2\x80\x83http://u/halvex/\n\n"}) {
        put_file("/r/system/update-url.txt", written);
        EXPECT_EQ(base("/r"), "http://u/halvex/1.4.0") << written;
    }
}

TEST_F(ReadUpdateUrl, FallsBackToTheRunningSystemAndGivesNothingWithoutAServer) {
    put_file("/system/update-url.txt", "http://running/");
    EXPECT_EQ(base("/r"), "http://running/1.4.0");
    // Nothing remains of this text once spaces and slashes are trimmed, so the file counts as
    // naming no server and the running system is asked.
    put_file("/r/system/update-url.txt", " /// \n");
    EXPECT_EQ(base("/r"), "http://running/1.4.0");
    put_file("/r/system/update-url.txt", "http://own");
    EXPECT_EQ(base("/r"), "http://own/1.4.0");
    fake_kernel().files.erase("/r/system/update-url.txt");
    put_file("/system/update-url.txt", "\n");
    EXPECT_EQ(base("/r"), "<none>");
    fake_kernel().files.erase("/system/update-url.txt");
    // With an empty root the path is the running system's own file, which was just erased, so
    // there is nothing left to fall back to.
    EXPECT_EQ(base(""), "<none>");
}

TEST_F(ReadUpdateUrl, AFileOverItsCapacityCountsAsNone) {
    // The text is 309 bytes long. It is not cut to fit, since a shortened URL could still parse
    // and lead to the wrong place; the file is treated as absent and the fallback is used.
    put_file("/r/system/update-url.txt", "http://u/" + std::string(300, 'x'));
    put_file("/system/update-url.txt", "http://fallback");
    EXPECT_EQ(base("/r"), "http://fallback/1.4.0");
}

} // namespace
