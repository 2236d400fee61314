// The key decoder as a table of byte scripts and the events they give, and the reader over
// the fake console: one pending check right after an ESC, blocking reads for the rest, and
// the text of bracketed pastes.
#include "editor/keys.h"

#include <gtest/gtest.h>
#include <set>
#include <stdio.h>
#include <string>
#include <vector>

#include "tests/support/fake_kernel.h"
#include "tests/unit/editor/fresh_heap.h"

namespace {

// An event as a short word: "resize", "U+" and the hexadecimal code point of a typed
// character, or the key's value in decimal.
std::string word(KeyEvent event) {
    if (event.kind == KeyEventKind::Resize) return "resize";
    if (event.kind == KeyEventKind::Incomplete) return "incomplete";
    if (event.kind == KeyEventKind::PasteStart) return "paste";
    if (event.kind == KeyEventKind::PasteEnd) return "end";
    if (event.key == KeyCharacter) {
        char hex[16];
        snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(event.code_point));
        return hex;
    }
    return std::to_string(event.key);
}

// Every event of a script fed to the pure decoder; after an ESC another byte "waits" when
// the script goes on.
std::vector<std::string> decoded(const std::string& script) {
    std::vector<std::string> events;
    KeyDecoder decoder;
    size_t i = 0;
    while (i < script.size() || decoder.holds_byte) {
        uint8_t byte;
        if (!take_held_byte(decoder, byte)) byte = static_cast<uint8_t>(script[i++]);
        const KeyEvent event = decode_key_byte(decoder, byte);
        if (event.kind != KeyEventKind::Incomplete) {
            events.push_back(word(event));
        } else if (decoder_after_escape(decoder) && i == script.size()) {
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
        {"\x1b[0003~", {k(KeyDelete)}},
        {"\x1b[300~", {k(KeyNone)}},  // saturates at 255
        {"\x1b[259~", {k(KeyNone)}},  // the addition overflows
        {"\x1b[2553~", {k(KeyNone)}}, // stays at 255
        // The key is the first parameter; the later ones are its modifiers (Ctrl, Shift).
        {"\x1b[255;3~", {k(KeyNone)}},
        {"\x1b[3;5~", {k(KeyDelete)}},
        {"\x1b[6;2~", {k(KeyPageDown)}},
        // Home and End as the terminals send them: CSI, CSI with a number, SS3, with
        // modifiers.
        {"\x1b[1~", {k(KeyHome)}},
        {"\x1b[4~", {k(KeyEnd)}},
        {"\x1b[7~", {k(KeyHome)}},
        {"\x1b[8~", {k(KeyEnd)}},
        {"\x1b[1;5H", {k(KeyHome)}},
        {"\x1bOH", {k(KeyHome)}},
        {"\x1bOF", {k(KeyEnd)}},
        {"\x1bOA\x1bOB\x1bOC\x1bOD", {k(KeyUp), k(KeyDown), k(KeyRight), k(KeyLeft)}},
        {"\x1bOE", {k(KeyNone)}},
        // The Linux console's F1 to F5; only F1 has a key, and none leaves a byte behind.
        {"\x1b[[A", {k(KeyF1)}},
        {"\x1b[[B"
         "i",
         {k(KeyNone), "105"}},
        {"\x1b[[E", {k(KeyNone)}},
        {"\x1b[0[j", {k(KeyNone), "106"}}, // "[" later in a sequence is its final byte
        {"\x1b[200~", {"paste"}},
        {"\x1b[201~", {"end"}},
        {"\x1b[202~", {k(KeyNone)}},
        {"\x1b[48;40;120t", {"resize"}},
        {"\x1b[t", {"resize"}},
        {"\x1bOP", {k(KeyF1)}},
        {"\x1bOQ", {k(KeyNone)}},
        // After ESC only "[" and "O" begin a sequence: any other byte is the next key.
        {"\x1bx", {k(KeyEsc), "120"}},
        {"\x1b:wq\n", {k(KeyEsc), "58", "119", "113", "10"}},
        {"\x1b\x1b", {k(KeyEsc), k(KeyEsc)}},
        {"\x1b\x1b[A", {k(KeyEsc), k(KeyUp)}},
        {"\x1b\x90", {k(KeyEsc), "resize"}},
        {"\x1b\x86", {k(KeyEsc), k(KeyDelete)}},
        // Private parameters and intermediate bytes belong to the sequence, whose key is 0.
        {"\x1b[?25h", {k(KeyNone)}},
        {"\x1b[?1;2c"
         "x",
         {k(KeyNone), "120"}},
        {"\x1b[<0;10;5M", {k(KeyNone)}},
        {"\x1b[2 q", {k(KeyNone)}},
        {"\x1b[Z", {k(KeyNone)}},
        // A byte that cannot be part of a control sequence ends a damaged one and is decoded
        // again.
        {"\x1b[1\x1b[A", {k(KeyNone), k(KeyUp)}},
        {"\x1b[\n", {k(KeyNone), "10"}},
        {"\x90", {"resize"}},
        {"\x80", {k(KeyUp)}},
        {"\x86\x91", {k(KeyDelete), k(KeyF1)}},
        // Bytes from 0x80 up that are neither special keys nor part of a character.
        {"\x89\x8f\x92\xbf\xc0\xc1\xf5\xff", std::vector<std::string>(8, k(KeyNone))},
        // UTF-8 characters are one key each, whatever their bytes share with special keys.
        {"\xC3\xA9", {"U+00E9"}},
        {"\xC4\x86\xC3\x90\xC2\x91", {"U+0106", "U+00D0", "U+0091"}},
        {"\xE2\x82\xAC\xE6\x97\xA5", {"U+20AC", "U+65E5"}},
        {"\xF0\x9F\x98\x80", {"U+1F600"}},
        {"\xF4\x8F\xBF\xBF", {"U+10FFFF"}},
        // Invalid or cut sequences give nothing; the byte that cut one is decoded afresh.
        {"\xC3"
         "a",
         {"97"}},
        {"\xE2\x82\x1b[A", {k(KeyUp)}},
        {"\xF0\x9F\x98\x90", {"U+1F610"}},
        {"\xE2\x82\x90", {"U+2090"}},
        {"\xE2\x90", {"incomplete"}},
        {"\xC3\xC3\xA9", {"U+00E9"}},
        {"\xE0\x80\x80", {k(KeyUp), k(KeyUp)}},               // overlong: E0 80 is no start of one
        {"\xED\xA0\x80", {k(KeyNone), k(KeyUp)}},             // a surrogate
        {"\xF4\x90\x80\x80", {"resize", k(KeyUp), k(KeyUp)}}, // above U+10FFFF
        {"\xF0\x9F\x98", {"incomplete"}},
        {"\x1b\xC3\xA9", {k(KeyEsc), "U+00E9"}}, // Alt with a character
        {"\x1b[Aj\x1b[6~k", {k(KeyUp), "106", k(KeyPageDown), "107"}},
        {"\x1b[", {"incomplete"}},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.script), c.events) << c.script;
}

std::vector<std::string> read_all(const std::string& input) {
    fake_kernel_reset();
    fake_kernel().console_input = input;
    std::vector<std::string> events;
    KeyDecoder decoder;
    while (fake_kernel().console_read < input.size() || decoder.holds_byte) {
        events.push_back(word(read_key(decoder)));
    }
    return events;
}

TEST(ReadKey, ReadsEventsFromTheConsole) {
    const Case cases[] = {
        {"x\x1b[Ay", {"120", k(KeyUp), "121"}},
        {"\x1b", {k(KeyEsc)}},
        {"\x1b[1;5A\x90:q", {k(KeyUp), "resize", "58", "113"}},
        {"\x1bOPi", {k(KeyF1), "105"}},
        {"iabc\x1b:wq\n", {"105", "97", "98", "99", k(KeyEsc), "58", "119", "113", "10"}},
        {"\x1bj\x1b", {k(KeyEsc), "106", k(KeyEsc)}},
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
    KeyDecoder decoder;
    EXPECT_EQ(word(read_key(decoder)), k(KeyEsc));
    EXPECT_EQ(word(read_key(decoder)), "91");
    EXPECT_EQ(word(read_key(decoder)), "65");
}

const uint32_t fake_kernel_start_seconds = FakeKernel{}.seconds;
const PastePause no_pause = {[](void*) {}, nullptr};

struct PasteCase {
    std::string input; // after the start marker
    std::set<size_t> pauses;
    std::string text;
    PasteEnding ending;
    std::string rest; // what is left to read as keys
};

TEST(ReadPaste, ReadsTheTextUpToTheEndMarker) {
    const std::string end = "\x1b[201~";
    const PasteCase cases[] = {
        {"abc" + end + "x", {}, "abc", PasteEnding::Marker, "x"},
        {end, {}, "", PasteEnding::Marker, ""},
        {"a\n\tb\r\n" + end, {}, "a\n\tb\r\n", PasteEnding::Marker, ""},
        {"\xe6\x97\xa5\xff" + end, {}, "\xe6\x97\xa5\xff", PasteEnding::Marker, ""},
        // ESC sequences and lone ESC bytes inside the paste are its text.
        {":wq\x1b\x1b[A\x1b[20" + end, {}, ":wq\x1b\x1b[A\x1b[20", PasteEnding::Marker, ""},
        {"\x1b[201" + end, {}, "\x1b[201", PasteEnding::Marker, ""},
        {"\x1b\x1b[201~i", {}, "\x1b", PasteEnding::Marker, "i"},
        // A nested start marker is dropped; the paste goes on.
        {"a\x1b[200~b" + end, {}, "ab", PasteEnding::Marker, ""},
        // The terminal's size report (the size is asked again after the paste) is no text,
        // and neither is the resize byte where it continues no character.
        {"a\x1b[48;12;50;240;500tb" + end, {}, "ab", PasteEnding::Marker, ""},
        {"a\x1b[48;12;50t\x1b[48;9;40t" + end, {}, "a", PasteEnding::Marker, ""},
        {"\x90"
         "a\xe3\x81\x90\x90" +
             end,
         {},
         "a\xe3\x81\x90",
         PasteEnding::Marker,
         ""},
        {"\x1b[48t\x1b[48;1x\x1b[48;" + std::string(40, '1') + "t" + end,
         {},
         "\x1b[48t\x1b[48;1x\x1b[48;" + std::string(40, '1') + "t",
         PasteEnding::Marker,
         ""},
        // A pause is no end: a paste of a slow link is text up to its end marker.
        {"abc:q\n" + end + "i", {3}, "abc:q\n", PasteEnding::Marker, "i"},
        {"ab\x1b[20" + end, {4}, "ab\x1b[20", PasteEnding::Marker, ""},
        // Esc or Ctrl-C as the first key after a pause ends it, with the text so far.
        {"abc\x03:q\n", {3}, "abc", PasteEnding::Cancelled, ":q\n"},
        {"abc\x1b"
         "dd",
         {3, 4},
         "abc",
         PasteEnding::Cancelled,
         "dd"},
        // Without a pause before them they are text, and so is an ESC with more behind it.
        {"a\x03\x1b" + end, {}, "a\x03\x1b", PasteEnding::Marker, ""},
        {"abc\x1b[31m" + end, {3}, "abc\x1b[31m", PasteEnding::Marker, ""},
    };
    for (const PasteCase& c : cases) {
        fake_kernel_reset();
        fake_kernel().console_input = c.input;
        fake_kernel().console_pauses = c.pauses;
        fake_kernel().seconds_per_clock_read = 1;
        Vector<uint8_t> bytes;
        int pauses_shown = 0;
        const PastePause pause = {[](void* shown) { ++*static_cast<int*>(shown); }, &pauses_shown};
        const PasteRead read = read_paste(bytes, 1 << 20, pause);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data), bytes.length), c.text)
            << c.input;
        EXPECT_EQ(read.ending, c.ending) << c.input;
        EXPECT_FALSE(read.too_large);
        EXPECT_EQ(fake_kernel().console_input.substr(fake_kernel().console_read), c.rest)
            << c.input;
        EXPECT_EQ(pauses_shown, c.pauses.empty() ? 0 : 1) << c.input; // once, before the next key
        if (!c.pauses.empty()) {
            EXPECT_GE(fake_kernel().seconds - fake_kernel_start_seconds, 2u) << c.input;
        }
        vector_free(bytes);
    }
}

// A paste split across a step of the seconds clock has paused for less than a second: no
// pause is shown, and a Ctrl-C in it is text.
TEST(ReadPaste, APauseOfOneClockStepIsNoPause) {
    fake_kernel_reset();
    fake_kernel().console_input = "ab\x03"
                                  "cd\x1b[201~";
    fake_kernel().console_pause_until[2] = fake_kernel().seconds + 1;
    fake_kernel().seconds_per_clock_read = 1;
    Vector<uint8_t> bytes;
    int pauses_shown = 0;
    const PastePause pause = {[](void* shown) { ++*static_cast<int*>(shown); }, &pauses_shown};
    const PasteRead read = read_paste(bytes, 1 << 20, pause);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data), bytes.length), "ab\x03"
                                                                              "cd");
    EXPECT_EQ(read.ending, PasteEnding::Marker);
    EXPECT_EQ(pauses_shown, 0);
    vector_free(bytes);
}

TEST(ReadPaste, APasteOverTheLimitIsStillReadToItsEnd) {
    fake_kernel_reset();
    fake_kernel().console_input = std::string(100, 'x') + "\x1b[201~:q\n";
    Vector<uint8_t> bytes;
    const PasteRead read = read_paste(bytes, 64, no_pause);
    EXPECT_TRUE(read.too_large);
    EXPECT_EQ(read.ending, PasteEnding::Marker);
    EXPECT_LE(bytes.capacity, 64u);
    EXPECT_EQ(fake_kernel().console_input.substr(fake_kernel().console_read), ":q\n");
    vector_free(bytes);
}

// Free memory split into single chunks holds no growing paste, however much of it is free:
// the paste is refused as too large, not the editor ended.
TEST(ReadPaste, AHeapWithNoRoomInOnePieceRefusesThePaste) {
    run_on_fresh_heap([] {
        HeapNeed chunk;
        heap_need_add(chunk, heap_chunk_bytes, 16);
        std::vector<void*> blocks;
        while (heap_can_serve(chunk)) blocks.push_back(heap_alloc(heap_chunk_bytes, 16));
        for (size_t i = 0; i < blocks.size(); i += 2) heap_free(blocks[i], heap_chunk_bytes, 16);
        fake_kernel_reset();
        fake_kernel().console_input = std::string(300000, 'x') + "\x1b[201~i";
        Vector<uint8_t> bytes;
        const PasteRead read = read_paste(bytes, 1 << 20, no_pause);
        EXPECT_TRUE(read.too_large);
        EXPECT_EQ(read.ending, PasteEnding::Marker);
        EXPECT_EQ(fake_kernel().console_input.substr(fake_kernel().console_read), "i");
        vector_free(bytes);
    });
}

} // namespace
