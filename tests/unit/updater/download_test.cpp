// Downloads over the fake kernel's scripted network: what is sent, what is committed, and
// the error line of every way a transfer can fail, with the target never committed then.
#include "updater/download.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/unit/updater/update_trees.h"

namespace {

constexpr Text base = "http://10.0.0.2:8080/1.4.0";
constexpr const char* url = "http://10.0.0.2:8080/1.4.0/apps/tool";
constexpr SizeLimit no_limit = {UINT64_MAX, LimitSource::NoSizesList};
constexpr SizeLimit signed_limit(uint64_t bytes) {
    return {bytes, LimitSource::SizesList};
}

// The length is computed from the body, so a reply built here can fail on its digest or the limit,
// but not on a wrong Content-Length.
std::string ok(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_kernel_reset();
        put_dir("/r/system");
        // This is the running system's version file, outside the /r root; the User-Agent is built
        // from it.
        put_file("/system/version.txt", "1.3.0\n");
    }

    bool fetch(const std::string& reply, const std::string& content = "tool v2",
               SizeLimit limit = no_limit) {
        fake_kernel().connection_script = {reply};
        fake_kernel().console_output.clear();
        return download_file("/r", base, "/apps/tool", txt(digest_of(content)), limit);
    }
};

TEST_F(DownloadTest, AGoodBodyIsCommittedAtItsStagingPath) {
    EXPECT_TRUE(fetch(ok("tool v2")));
    EXPECT_EQ(file("/r/system/download/apps/tool"), "tool v2");
    EXPECT_EQ(fake_kernel().console_output, "");
    const FakeConnection& connection = fake_kernel().connections.at(0);
    // The first octet sits in the highest byte: 10 becomes 0x0A, and the final 2 is the lowest
    // byte.
    EXPECT_EQ(connection.address, 0x0A000002u);
    EXPECT_EQ(connection.port, 8080);
    // The path joins the base URL's own path with the system path, and Host carries the port
    // because the URL names one.
    EXPECT_EQ(connection.sent, "GET /1.4.0/apps/tool HTTP/1.0\r\nHost: 10.0.0.2:8080\r\n"
                               "User-Agent: Halvex/1.3.0\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(connection.closed);
    EXPECT_TRUE(fake_kernel().handles.empty());
}

TEST_F(DownloadTest, ABodyWithoutALengthEndsWhenTheServerCloses) {
    // Without a stated length the close is the end of the body, so the digest is what tells a
    // complete file from a cut one.
    EXPECT_TRUE(fetch("HTTP/1.0 200 OK\r\n\r\ntool v2"));
    EXPECT_EQ(file("/r/system/download/apps/tool"), "tool v2");
}

TEST_F(DownloadTest, ABodyLargerThanTheBufferStreamsThroughIt) {
    std::string big;
    // Counting up makes the text differ from place to place, so a lost, repeated or swapped chunk
    // would show. The size is tested before each append: the loop ends after "51851," with 300002
    // bytes.
    for (int i = 0; big.size() < 300000; i++) big += std::to_string(i) + ",";
    EXPECT_TRUE(fetch(ok(big), big));
    EXPECT_EQ(file("/r/system/download/apps/tool"), big);
}

TEST_F(DownloadTest, TheUserAgentNamesOnlyAPlainVersion) {
    // A space, a slash, an empty file and non-ASCII bytes each make the version unusable in the
    // header, so the product name must stand alone.
    for (const char* version : {"1.3.0 beta\n", "1.3/0", "", "\xc3\xa9"}) {
        SetUp();
        put_file("/system/version.txt", version);
        EXPECT_TRUE(fetch(ok("tool v2")));
        // The line breaks on both sides are part of the search, so a name followed by a slash and
        // any version text would not match.
        EXPECT_NE(fake_kernel().connections.at(0).sent.find("\r\nUser-Agent: Halvex\r\n"),
                  std::string::npos)
            << version;
    }
    SetUp();
    // A missing version file must not stop the download; it has the same effect as an unusable
    // version.
    fake_kernel().files.erase("/system/version.txt");
    EXPECT_TRUE(fetch(ok("tool v2")));
    EXPECT_NE(fake_kernel().connections.at(0).sent.find("User-Agent: Halvex\r\n"),
              std::string::npos);
}

TEST_F(DownloadTest, EveryFailedTransferPrintsItsLineAndCommitsNothing) {
    const std::string malformed = "incomplete or malformed HTTP answer";
    const std::string too_large = "larger than the signed sizes list, refusing it";
    struct Case {
        const char* name;
        std::string reply;
        SizeLimit limit;
        std::string message;
    } cases[] = {
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", no_limit,
         "Not Found"},
        {"no reason", "HTTP/1.0 503\r\n\r\n", no_limit, "HTTP status 503"},
        {"closed early", "HTTP/1.0 200 OK\r\n", no_limit, malformed},
        {"malformed", "HTTP/1.0 2000 OK\r\n\r\ntool v2", no_limit, malformed},
        {"length too large", "HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\ntool v2", no_limit,
         malformed},
        {"length too small", "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\ntool v2", no_limit,
         malformed},
        // The body of an answer other than 200 is not read, so its length is never checked.
        {"length too small, 404", "HTTP/1.0 404 X\r\nContent-Length: 1\r\n\r\nab", no_limit, "X"},
        {"wrong digest", ok("tool v3"), no_limit, "doesn't match the signed manifest, refusing it"},
        {"over the limit", ok("tool v2"), signed_limit(6), too_large},
        {"over the limit without a length", "HTTP/1.0 200 OK\r\n\r\ntool v2", signed_limit(6),
         too_large},
        {"over the cap of a release without a sizes list",
         ok("tool v2"),
         {6, LimitSource::NoSizesList},
         "larger than 256 MiB, the most a file may have without a signed sizes list, refusing it"},
        {"head too large", "HTTP/1.0 200 OK\r\nX: " + std::string(70000, 'a'), no_limit,
         "an answer head larger than 64 KiB, refusing it"},
    };
    for (const Case& c : cases) {
        SetUp();
        put_file("/r/system/download/apps/tool", "from before");
        EXPECT_FALSE(fetch(c.reply, "tool v2", c.limit)) << c.name;
        EXPECT_EQ(fake_kernel().console_output,
                  "update: " + std::string(url) + ": " + c.message + "\n")
            << c.name;
        EXPECT_EQ(file("/r/system/download/apps/tool"), "from before") << c.name;
        EXPECT_TRUE(fake_kernel().handles.empty()) << c.name;
        EXPECT_TRUE(fake_kernel().connections.at(0).closed) << c.name;
    }
}

TEST_F(DownloadTest, ABodyExactlyAtTheLimitIsAccepted) {
    EXPECT_TRUE(fetch(ok("tool v2"), "tool v2", signed_limit(7)));
}

TEST_F(DownloadTest, KernelFailuresAreReportedWithTheirContext) {
    // The context tells where the failure arose: open, create and the closing commit name the
    // staging path, while network calls and writes during the transfer name the URL.
    struct Case {
        const char* name;
        KernelCall call;
        ErrorKind kind;
        std::string context;
    } cases[] = {
        {"open", KernelCall::open, ErrorKind::NoSpaceLeft, "/r/system/download/apps/tool"},
        {"create", KernelCall::create, ErrorKind::ReadOnlyFileSystem,
         "/r/system/download/apps/tool"},
        {"connect", KernelCall::net_connect, ErrorKind::ConnectionRefused, url},
        {"send", KernelCall::net_send, ErrorKind::ConnectionReset, url},
        {"receive", KernelCall::net_receive, ErrorKind::TimedOut, url},
        {"write", KernelCall::write, ErrorKind::NoSpaceLeft, url},
        {"commit", KernelCall::close, ErrorKind::IoError, "/r/system/download/apps/tool"},
    };
    for (const Case& c : cases) {
        SetUp();
        // This must follow SetUp(), which resets the fake kernel, and precede the download, whose
        // first call of this kind then fails.
        fake_fail(c.call, 1, c.kind);
        EXPECT_FALSE(fetch(ok("tool v2"))) << c.name;
        // The expected wording is taken from error_message itself, so the test fixes which error
        // is reported and not its text.
        EXPECT_EQ(fake_kernel().console_output,
                  "update: " + c.context + ": " + str(error_message(c.kind)) + "\n")
            << c.name;
        EXPECT_FALSE(has_file("/r/system/download/apps/tool")) << c.name;
    }
}

TEST_F(DownloadTest, AHostNameIsResolvedAndABadUrlIsRefused) {
    fake_kernel().hosts["updates.example"] = 0x7F000001;
    fake_kernel().connection_script = {ok("tool v2")};
    EXPECT_TRUE(download_file("/r", "http://updates.example/v", "/apps/tool",
                              txt(digest_of("tool v2")), no_limit));
    EXPECT_EQ(fake_kernel().connections.at(0).address, 0x7F000001u);
    EXPECT_EQ(fake_kernel().connections.at(0).port, 80);

    EXPECT_FALSE(download_file("/r", "http://unknown.example/v", "/apps/tool",
                               txt(digest_of("tool v2")), no_limit));
    // The console was not cleared after the first download, so this also shows that the successful
    // one printed nothing.
    EXPECT_EQ(fake_kernel().console_output,
              "update: http://unknown.example/v/apps/tool: not found\n");
    fake_kernel().console_output.clear();
    EXPECT_FALSE(download_file("/r", "https://updates.example/v", "/apps/tool",
                               txt(digest_of("tool v2")), no_limit));
    EXPECT_EQ(fake_kernel().console_output,
              "update: https://updates.example/v/apps/tool: not an http:// URL\n");
    // Neither the unknown host nor the https URL opened a connection; the one counted is from the
    // first download.
    EXPECT_EQ(fake_kernel().connections.size(), 1u);
}

// Pieces of `bytes` of `size` bytes each.
std::vector<std::string> pieces_of(const std::string& bytes, size_t size) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < bytes.size(); at += size) pieces.push_back(bytes.substr(at, size));
    return pieces;
}

// A connection whose every piece is one receive; after the last the server neither sends
// nor closes (the receive times out).
FakeConnection held_open(std::vector<std::string> pieces) {
    FakeConnection connection;
    connection.replies = std::move(pieces);
    connection.receive_error = ErrorKind::TimedOut;
    return connection;
}

TEST_F(DownloadTest, AServerCannotHoldTheDownloadBeyondItsTimeBounds) {
    const std::string body(200000, 'b');
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 200000\r\n\r\n";
    // The fake clock moves `seconds` at every read, and the updater reads it once per
    // receive: the pace of a server is its bytes per piece.
    struct Case {
        const char* name;
        size_t head_piece_bytes;
        size_t body_piece_bytes;
        uint32_t seconds;
        bool done;
    } cases[] = {
        // A head dripped a byte a second ends at its 30 s, before its end.
        {"head dripped", 1, 65536, 1, false},
        // Three bytes a second: the head is whole within its 30 s.
        {"head slow but whole", 3, 65536, 1, true},
        // A body at 1 KiB a second falls behind 4 KiB a second once its 30 s are used.
        {"body at 1 KiB/s", head.size(), 1024, 1, false},
        // 8 KiB a second keeps ahead of the minimum, however long the file.
        {"body at 8 KiB/s", head.size(), 8192, 1, true},
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<std::string> pieces = pieces_of(head, c.head_piece_bytes);
        for (std::string& piece : pieces_of(body, c.body_piece_bytes)) pieces.push_back(piece);
        fake_kernel().scripted_connections = {held_open(pieces)};
        fake_kernel().seconds_per_clock_read = c.seconds;
        const bool done = download_file("/r", base, "/apps/tool", txt(digest_of(body)), no_limit);
        EXPECT_EQ(done, c.done) << c.name << ": " << fake_kernel().console_output;
        if (c.done) continue;
        EXPECT_EQ(fake_kernel().console_output, "update: " + std::string(url) + ": timed out\n")
            << c.name;
        EXPECT_FALSE(has_file("/r/system/download/apps/tool")) << c.name;
        EXPECT_TRUE(fake_kernel().connections.back().closed) << c.name;
    }
}

TEST_F(DownloadTest, AnAnswerOtherThan200IsNotReadPastItsHead) {
    std::vector<std::string> pieces = {"HTTP/1.0 404 Not Found\r\n\r\n"};
    for (int i = 0; i < 100; i++) pieces.push_back(std::string(65536, 'e'));
    fake_kernel().scripted_connections = {held_open(pieces)};
    EXPECT_FALSE(download_file("/r", base, "/apps/tool", txt(digest_of("x")), no_limit));
    EXPECT_EQ(fake_kernel().console_output, "update: " + std::string(url) + ": Not Found\n");
    const FakeConnection& connection = fake_kernel().connections.back();
    EXPECT_EQ(connection.replies[1].size(), 65536u); // not one byte of the body was taken
    EXPECT_TRUE(connection.closed);
}

TEST_F(DownloadTest, ABodyEndsAtItsLengthEvenWhenTheServerKeepsTheConnection) {
    // Were the updater to wait for the close, the receive after the body would time out.
    fake_kernel().scripted_connections = {held_open({ok("tool v2")})};
    EXPECT_TRUE(download_file("/r", base, "/apps/tool", txt(digest_of("tool v2")), no_limit))
        << fake_kernel().console_output;
    EXPECT_EQ(file("/r/system/download/apps/tool"), "tool v2");
}

TEST_F(DownloadTest, AnAnnouncedLengthOverTheLimitIsRefusedBeforeTheBody) {
    fake_kernel().scripted_connections = {held_open(
        {"HTTP/1.0 200 OK\r\nContent-Length: 268435457\r\n\r\n", std::string(65536, 'x')})};
    EXPECT_FALSE(download_file("/r", base, "/apps/tool", txt(digest_of("x")), unlisted_file_limit));
    EXPECT_EQ(fake_kernel().console_output,
              "update: " + std::string(url) +
                  ": larger than 256 MiB, the most a file may have without a signed sizes list, "
                  "refusing it\n");
    EXPECT_EQ(fake_kernel().connections.back().replies[1].size(), 65536u);
}

class DownloadReleaseTest : public DownloadTest {
  protected:
    std::string manifest;

    // A test must store an installed manifest first, because this reads it back from the fake
    // kernel, and fill in the manifest member with the release's text.
    bool run(uint64_t& count) {
        fake_kernel().console_output.clear();
        const std::string installed = file("/r/system/manifest.txt");
        // Both the string and the Text made from it are named locals, so they outlive the call
        // that gets a pointer to the Text.
        const Text installed_text = txt(installed);
        return download_release("/r", base, txt(manifest), &installed_text, count);
    }
};

TEST_F(DownloadReleaseTest, OnlyNeededFilesAreFetchedWithinTheirSizes) {
    put_file("/r/apps/same", "same");
    put_file("/r/apps/old", "old");
    put_file("/r/apps/edited", "mine");
    // /apps/edited is recorded as "orig" but holds "mine", so it stands for a file changed by the
    // user; its new version is fetched all the same.
    put_file("/r/system/manifest.txt",
             manifest_of({{"/apps/same", "same"}, {"/apps/old", "old"}, {"/apps/edited", "orig"}}));
    // A listed size is an upper bound: "added" has 5 bytes and passes under 9. The entry written
    // as +3 also lets the 3 bytes of "ed2" through.
    const std::string sizes = "3 /apps/old\n+3 /apps/edited\n9 /apps/new\n";
    manifest = manifest_of({{"/system/version.txt", "1.4.0\n"},
                            {"/apps/same", "same"},
                            {"/apps/old", "new"},
                            {"/apps/edited", "ed2"},
                            {"/apps/new", "added"},
                            {"/system/sizes.txt", sizes}});
    // The sizes list has to come first, since it bounds the others. /apps/same gets no reply
    // because its digest is unchanged.
    fake_kernel().connection_script = {ok(sizes), ok("new"), ok("ed2"), ok("added")};
    uint64_t count = 0;
    // This has to be an ASSERT, as connections[0] below is indexed without a bounds check.
    ASSERT_TRUE(run(count)) << fake_kernel().console_output;
    EXPECT_EQ(count, 4u); // old, edited, new and the sizes list itself
    EXPECT_EQ(fake_kernel().connections.size(), 4u);
    EXPECT_EQ(fake_kernel().connections[0].sent.substr(0, 32), "GET /1.4.0/system/sizes.txt HTTP");
    EXPECT_EQ(file("/r/system/download/apps/old"), "new");
    EXPECT_EQ(file("/r/system/download/apps/edited"), "ed2");
    EXPECT_EQ(file("/r/system/download/apps/new"), "added");
    EXPECT_FALSE(has_file("/r/system/download/apps/same"));
    // The manifest lists this file too, yet it is neither staged nor counted here.
    EXPECT_FALSE(has_file("/r/system/download/system/version.txt"));
}

TEST_F(DownloadReleaseTest, ASizesListWithoutAFileOrUnderItRefusesTheRelease) {
    put_file("/r/system/manifest.txt", "");
    // "4k" is not accepted as a number, so the file counts as having no size; a plain 4 is valid
    // but one byte short for "added".
    struct Case {
        std::string sizes;
        std::string output;
    } cases[] = {
        {"4k /apps/new\n",
         "update: /apps/new: the signed sizes list no size for it, refusing it\n"},
        {"4 /apps/new\n",
         "update: http://10.0.0.2:8080/1.4.0/apps/new: larger than the signed sizes list, "
         "refusing it\n"},
    };
    for (const Case& c : cases) {
        manifest = manifest_of({{"/system/sizes.txt", c.sizes}, {"/apps/new", "added"}});
        fake_kernel().connection_script = {ok(c.sizes), ok("added")};
        uint64_t count = 0;
        EXPECT_FALSE(run(count));
        EXPECT_EQ(fake_kernel().console_output, c.output);
        EXPECT_FALSE(has_file("/r/system/download/apps/new"));
    }
}

TEST_F(DownloadReleaseTest, ASizesListOverItsOwnCapIsRefused) {
    const std::string sizes(16385, '\n');
    manifest = manifest_of({{"/system/sizes.txt", sizes}});
    fake_kernel().connection_script = {ok(sizes)};
    uint64_t count = 0;
    EXPECT_FALSE(run(count));
    EXPECT_EQ(fake_kernel().console_output,
              "update: http://10.0.0.2:8080/1.4.0/system/sizes.txt: larger than 16384 bytes, the "
              "most a sizes list may have, refusing it\n");
}

} // namespace
