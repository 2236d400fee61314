// The key decoder as a table of byte scripts and the events they give, and the reader over
// the fake console: one pending check right after an ESC, blocking reads for the rest.
#include "editor/keys.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/fake_kernel.h"

namespace {

// An event as a short word: "resize", or the key's value in decimal.
std::string word(KeyEvent event) {
    if (event.kind == KeyEventKind::Resize) return "resize";
    if (event.kind == KeyEventKind::Incomplete) return "incomplete";
    return std::to_string(event.key);
}

// Every event of a script fed to the pure decoder; after an ESC another byte "waits" when
// the script goes on.
std::vector<std::string> decoded(const std::string& script) {
    std::vector<std::string> events;
    KeyDecoder decoder;
    for (size_t i = 0; i < script.size(); i++) {
        const KeyEvent event = decode_key_byte(decoder, static_cast<uint8_t>(script[i]));
        if (event.kind != KeyEventKind::Incomplete) {
            events.push_back(word(event));
        } else if (decoder_after_escape(decoder) && i + 1 == script.size()) {
            events.push_back(word(decode_lone_escape(decoder)));
        }
    }
    if (decoder.stage != DecoderStage::Start) events.push_back("incomplete");
    return events;
}

std::string k(int value) {
    return std::to_string(value);
}

struct Case {
    std::string script;
    std::vector<std::string> events;
};

TEST(KeyDecoder, TurnsByteScriptsIntoEvents) {
    const Case cases[] = {
        {"a", {"97"}},
        {"\n\t\x7f\x12", {"10", "9", "127", "18"}},
        {"\x1b", {k(KeyEsc)}},
        {"a\x1b", {"97", k(KeyEsc)}},
        {"\x1b[A", {k(KeyUp)}},
        {"\x1b[B", {k(KeyDown)}},
        {"\x1b[C", {k(KeyRight)}},
        {"\x1b[D", {k(KeyLeft)}},
        {"\x1b[H", {k(KeyHome)}},
        {"\x1b[F", {k(KeyEnd)}},
        {"\x1b[E", {k(KeyNone)}},
        {"\x1b[G", {k(KeyNone)}},
        {"\x1b[1;5A", {k(KeyUp)}}, // Ctrl+Up: parameters ignored
        {"\x1b[3~", {k(KeyDelete)}},
        {"\x1b[5~", {k(KeyPageUp)}},
        {"\x1b[6~", {k(KeyPageDown)}},
        {"\x1b[2~", {k(KeyNone)}},
        {"\x1b[1~", {k(KeyNone)}},
        {"\x1b[0003~", {k(KeyDelete)}},
        {"\x1b[300~", {k(KeyNone)}},     // saturates at 255
        {"\x1b[259~", {k(KeyNone)}},     // the addition overflows
        {"\x1b[2553~", {k(KeyNone)}},    // stays at 255
        {"\x1b[255;3~", {k(KeyDelete)}}, // only the last parameter
        {"\x1b[3;5~", {k(KeyPageUp)}},
        {"\x1b[200~", {k(KeyNone)}},
        {"\x1b[48;40;120t", {"resize"}},
        {"\x1b[t", {"resize"}},
        {"\x1bOP", {k(KeyF1)}},
        {"\x1bOQ", {k(KeyNone)}},
        {"\x1bx", {k(KeyNone)}}, // the x is not typed
        {"\x1b\x1b", {k(KeyNone)}},
        {"\x1b[?25h", {k(KeyNone), "50", "53", "104"}}, // "?" is a final byte
        {"\x1b[Z", {k(KeyNone)}},
        {"\x90", {"resize"}},
        {"\x80", {k(KeyUp)}},
        {"\x86\x91\xff", {k(KeyDelete), k(KeyF1), "255"}},
        {"\x1b[Aj\x1b[6~k", {k(KeyUp), "106", k(KeyPageDown), "107"}},
        {"\x1b[", {"incomplete"}},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.script), c.events) << c.script;
}

std::vector<std::string> read_all(const std::string& input) {
    fake_kernel_reset();
    fake_kernel().console_input = input;
    std::vector<std::string> events;
    while (fake_kernel().console_read < input.size()) events.push_back(word(read_key()));
    return events;
}

TEST(ReadKey, ReadsEventsFromTheConsole) {
    const Case cases[] = {
        {"x\x1b[Ay", {"120", k(KeyUp), "121"}},
        {"\x1b", {k(KeyEsc)}},
        {"\x1b[1;5A\x90:q", {k(KeyUp), "resize", "58", "113"}},
        {"\x1bOPi", {k(KeyF1), "105"}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_all(c.script), c.events) << c.script;
}

TEST(ReadKey, AsksWhetherAByteWaitsOnlyRightAfterAnEscape) {
    EXPECT_EQ(read_all("ab\x1b[3~\x1b"),
              (std::vector<std::string>{"97", "98", k(KeyDelete), k(KeyEsc)}));
    EXPECT_EQ(fake_calls(KernelCall::console_pending), 2);
    EXPECT_EQ(fake_calls(KernelCall::console_read_byte), 7);
}

TEST(ReadKey, TakesAnEscapeAloneWhenNothingElseWasTypedYet) {
    fake_kernel_reset();
    fake_kernel().console_input = "\x1b[A";
    fake_kernel().console_pauses = {1};
    EXPECT_EQ(word(read_key()), k(KeyEsc));
    EXPECT_EQ(word(read_key()), "91");
    EXPECT_EQ(word(read_key()), "65");
}

} // namespace
