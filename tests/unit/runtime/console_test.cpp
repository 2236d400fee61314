// The console writer's chunks, the decimal printer, error kinds and the report line.
#include "runtime/console.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/fake_kernel.h"

namespace {

// Resets the fake kernel first, so the recorded writes belong to this one print. The check on the
// output sits here so that every caller's list of sizes also stands for text that arrived whole
// and in order.
std::vector<size_t> writes_for(const std::string& s) {
    fake_kernel_reset();
    console_print(Text(s.data(), s.size()));
    EXPECT_EQ(fake_kernel().console_output, s);
    return fake_kernel().console_writes;
}

// A write carries at most 4096 bytes. When that limit falls inside a character, the cut moves back
// to the character's first byte and the whole character opens the next write.
TEST(ConsolePrint, WritesChunksThatNeverSplitACharacter) {
    using V = std::vector<size_t>;
    // Empty text makes no write at all, not one of zero bytes.
    EXPECT_EQ(writes_for(""), V{});
    EXPECT_EQ(writes_for(std::string(4096, 'a')), V{4096});
    EXPECT_EQ(writes_for(std::string(4097, 'a')), (V{4096, 1}));
    // A cut at 4096 would part C3 from A9, so the first write stops at 4095 and the second carries
    // C3 A9 and "b", 3 bytes.
    EXPECT_EQ(writes_for(std::string(4095, 'a') + "\xC3\xA9" + "b"), (V{4095, 3}));
    EXPECT_EQ(writes_for(std::string(4094, 'a') + "\xE2\x82\xAC" + "b"), (V{4094, 4}));
    // The furthest step back: three of the four bytes would still fit, so the cut moves from 4096
    // to 4093 and leaves 4 + 1 bytes.
    EXPECT_EQ(writes_for(std::string(4093, 'a') + "\xF0\x9F\x98\x80" + "b"), (V{4093, 5}));
    EXPECT_EQ(writes_for(std::string(3 * 4096, 'x')), (V{4096, 4096, 4096}));
    // Invalid input with no boundary near the cut still makes progress.
    EXPECT_EQ(writes_for(std::string(4090, 'a') + std::string(10, '\x80')), (V{4096, 4}));
}

// Outside text reaches the terminal with every control shown as "?": the C0 controls and
// DEL, the C1 controls as UTF-8, and bytes that are no UTF-8 (a lone 0x9B is a control
// sequence introducer to a terminal that reads bytes). Other characters stay as they are.
TEST(ConsolePrintVisible, ShowsEveryControlCharacterAsAMark) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain /apps/x", "plain /apps/x"},
        {"\x1b[2J\x1b]0;title\x07", "?[2J?]0;title?"},
        {"a\tb\nc\rd\x7f", "a?b?c?d?"},
        {std::string("nul\0end", 7), "nul?end"},
        {"\xc2\x9b"
         "2J \xc2\x80\xc2\x9f",
         "?2J ??"},
        {"\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"\x9b"
         "2J",
         "?2J"},
        {"cut \xe2\x82", "cut ?"},
        {"\xed\xa0\x80", "???"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        fake_kernel_reset();
        console_print_visible(Text(text.data(), text.size()));
        EXPECT_EQ(fake_kernel().console_output, shown) << text;
    }
}

TEST(ReportError, ShowsTheContextsControlCharacters) {
    fake_kernel_reset();
    const std::string context = "/apps/\x1b[2J";
    report_error("vemmit", Text(context.data(), context.size()), ErrorKind::IsADirectory);
    EXPECT_EQ(fake_kernel().console_output, "vemmit: /apps/?[2J: is a directory\n");
}

// The single write matters as much as the digits: a printer that wrote digit by digit would give
// the same output. The last case is the largest 64-bit value, with 20 digits.
TEST(PrintDecimal, WritesAllDigitsInOneWrite) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {10, "10"},
        {4096, "4096"},
        {18446744073709551615ull, "18446744073709551615"}};
    for (auto [n, digits] : cases) {
        fake_kernel_reset();
        print_decimal(n);
        EXPECT_EQ(fake_kernel().console_output, digits);
        EXPECT_EQ(fake_kernel().console_writes.size(), 1u);
    }
}

// Only results from -4095 to -1 are errors, and those without a kind of their own become
// UnknownError. From -4096 down, a negative value counts as a plain result, as zero and positive
// ones do.
TEST(ErrorFromResult, MapsTheKernelNumbering) {
    const std::pair<int64_t, ErrorKind> cases[] = {
        {-1, ErrorKind::InvalidArgument},
        {-2, ErrorKind::NotFound},
        {-12, ErrorKind::InvalidName},
        {-23, ErrorKind::NotPermitted},
        {-24, ErrorKind::UnknownError},
        {-4095, ErrorKind::UnknownError},
        {-4096, no_error},
        {0, no_error},
        {1, no_error},
        {INT64_MIN, no_error},
    };
    for (auto [result, kind] : cases) EXPECT_EQ(error_from_result(result), kind) << result;
}

TEST(ErrorMessage, HasTheLengthOfItsText) {
    // Lengths are in bytes without a terminator. In the 60 of the invalid-name message, the
    // escaped quote and backslash count as one byte each.
    EXPECT_EQ(error_message(ErrorKind::InvalidArgument).length, 16u);
    EXPECT_EQ(error_message(ErrorKind::InvalidName).length, 60u);
    EXPECT_EQ(error_message(ErrorKind::NoNetwork).length, 49u);
    const Text name = error_message(ErrorKind::InvalidName);
    EXPECT_EQ(std::string(name.data, name.length),
              "invalid name (1 to 64 characters, none of \" * / : < > ? \\ |)");
    const Text http = error_message(ErrorKind::BadHttpAnswer);
    EXPECT_EQ(std::string(http.data, http.length), "incomplete or malformed HTTP answer");
    // A byte that names no kind never indexes past the table.
    const Text unknown = error_message(static_cast<ErrorKind>(200));
    EXPECT_EQ(std::string(unknown.data, unknown.length), "unknown error");
}

TEST(ReportError, WritesProgramContextAndMessage) {
    fake_kernel_reset();
    report_error("update", "/system/version.txt", ErrorKind::NotFound);
    EXPECT_EQ(fake_kernel().console_output, "update: /system/version.txt: not found\n");
}

} // namespace
