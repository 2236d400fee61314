// The key decoder: single bytes, ESC alone, SS3 (ESC O) and CSI (ESC [) sequences in the
// ECMA-48 form the terminals send, and the text of bracketed pastes. A sequence is always
// read to its final byte within one event; only the byte after an ESC that begins no
// sequence is carried over to the next event.
#include "editor/keys.h"

#include <stddef.h>

#include "editor/utf8.h"
#include "runtime/kernel.h"

namespace {

// The key of a CSI or SS3 sequence with final byte "A" to "H" (E and G have no key).
constexpr uint8_t cursor_final_keys[] = {
    KeyUp,    // A
    KeyDown,  // B
    KeyRight, // C
    KeyLeft,  // D
    KeyNone,  // E
    KeyEnd,   // F
    KeyNone,  // G
    KeyHome,  // H
};
static_assert(sizeof cursor_final_keys == 'H' - 'A' + 1);

// The keys of ESC [ n ~ by their number n. Terminals disagree on Home and End: 1 and 4 in
// some, 7 and 8 in others.
struct TildeKey {
    uint8_t number;
    uint8_t key;
};

constexpr TildeKey tilde_keys[] = {
    {1, KeyHome},     {3, KeyDelete}, {4, KeyEnd}, {5, KeyPageUp},
    {6, KeyPageDown}, {7, KeyHome},   {8, KeyEnd},
};

constexpr KeyEvent incomplete = {KeyEventKind::Incomplete, 0};
constexpr KeyEvent resize = {KeyEventKind::Resize, 0};
constexpr KeyEvent paste_start = {KeyEventKind::PasteStart, 0};
constexpr KeyEvent paste_end = {KeyEventKind::PasteEnd, 0};

// The parameters of ESC [ ... ~ that mark the start and the end of a bracketed paste.
constexpr uint8_t paste_start_parameter = 200;
constexpr uint8_t paste_end_parameter = 201;

// The bytes of a control sequence (ECMA-48): parameter bytes, then intermediate bytes, then
// one final byte. Anything else ends a damaged sequence.
constexpr uint8_t first_parameter_byte = 0x30;
constexpr uint8_t last_parameter_byte = 0x3F;
constexpr uint8_t first_intermediate_byte = 0x20;
constexpr uint8_t last_intermediate_byte = 0x2F;
constexpr uint8_t first_final_byte = 0x40;
constexpr uint8_t last_final_byte = 0x7E;

KeyEvent key(uint8_t value) {
    return {KeyEventKind::Key, value};
}

KeyEvent finish(KeyDecoder& decoder, KeyEvent event) {
    decoder.stage = DecoderStage::Start;
    decoder.parameter = 0;
    decoder.later_parameter = false;
    decoder.character_length = 0;
    return event;
}

// The byte is decoded again as the start of the next event.
void hold(KeyDecoder& decoder, uint8_t byte) {
    decoder.holds_byte = true;
    decoder.held_byte = byte;
}

// p × 10 + digit in eight bits, sticking at 255 once either step overflows.
uint8_t add_digit(uint8_t p, uint8_t digit) {
    const unsigned next = unsigned{p} * 10 + digit;
    return next > UINT8_MAX ? UINT8_MAX : static_cast<uint8_t>(next);
}

KeyEvent tilde_event(uint8_t parameter) {
    if (parameter == paste_start_parameter) return paste_start;
    if (parameter == paste_end_parameter) return paste_end;
    for (const TildeKey& t : tilde_keys) {
        if (t.number == parameter) return key(t.key);
    }
    return key(KeyNone);
}

// The key's number is the first parameter; the ones after a ";" tell the modifiers held
// (ESC [ 3 ; 5 ~ is Ctrl+Delete), which no key here distinguishes.
KeyEvent sequence_byte(KeyDecoder& decoder, uint8_t byte) {
    if (byte >= '0' && byte <= '9') {
        if (!decoder.later_parameter) {
            decoder.parameter = add_digit(decoder.parameter, static_cast<uint8_t>(byte - '0'));
        }
        return incomplete;
    }
    if (byte == ';') {
        decoder.later_parameter = true;
        return incomplete;
    }
    if ((byte >= first_parameter_byte && byte <= last_parameter_byte) ||
        (byte >= first_intermediate_byte && byte <= last_intermediate_byte)) {
        return incomplete; // a private marker or an intermediate byte: a sequence of no key
    }
    if (byte >= 'A' && byte <= 'H') return finish(decoder, key(cursor_final_keys[byte - 'A']));
    if (byte == 't') return finish(decoder, resize);
    if (byte == '~') return finish(decoder, tilde_event(decoder.parameter));
    if (byte < first_final_byte || byte > last_final_byte) {
        // Not a byte of a control sequence: the sequence was damaged, and the byte is a key of
        // its own (an ESC begins the next sequence).
        hold(decoder, byte);
    }
    return finish(decoder, key(KeyNone));
}

// ESC O and one byte: the cursor keys, Home and End in the terminal's application mode,
// and F1.
uint8_t single_shift_key(uint8_t byte) {
    if (byte == 'P') return KeyF1;
    if (byte >= 'A' && byte <= 'H') return cursor_final_keys[byte - 'A'];
    return KeyNone;
}

// A byte outside an escape sequence and outside a character.
KeyEvent start_byte(KeyDecoder& decoder, uint8_t byte) {
    if (byte == KeyEsc) {
        decoder.stage = DecoderStage::AfterEscape;
        return incomplete;
    }
    if (byte == resize_byte) return resize;
    if (continuations_after(byte) > 0) {
        decoder.stage = DecoderStage::InCharacter;
        decoder.character[0] = byte;
        decoder.character_length = 1;
        return incomplete;
    }
    if (byte <= KeyPageDown || byte == KeyF1) return key(byte);
    return key(KeyNone); // a byte that begins no character and is no key
}

// The bytes so far either make a whole character, may still become one, or were cut short
// by the last byte, which then begins the next event.
KeyEvent character_byte(KeyDecoder& decoder, uint8_t byte) {
    decoder.character[decoder.character_length++] = byte;
    const Decoded d = decode_utf8(decoder.character, decoder.character_length);
    if (d.valid) {
        KeyEvent typed = key(KeyCharacter);
        typed.code_point = d.code_point;
        return finish(decoder, typed);
    }
    if (d.length == decoder.character_length) return incomplete;
    hold(decoder, byte);
    finish(decoder, incomplete);
    return incomplete;
}

} // namespace

KeyEvent decode_key_byte(KeyDecoder& decoder, uint8_t byte) {
    switch (decoder.stage) {
    case DecoderStage::Start:
        return start_byte(decoder, byte);
    case DecoderStage::AfterEscape:
        if (byte == 'O') {
            decoder.stage = DecoderStage::AfterO;
            return incomplete;
        }
        if (byte == '[') {
            decoder.stage = DecoderStage::AfterBracket;
            return incomplete;
        }
        hold(decoder, byte);
        return finish(decoder, key(KeyEsc));
    case DecoderStage::AfterO:
        return finish(decoder, key(single_shift_key(byte)));
    case DecoderStage::AfterBracket:
        // A second "[" is the Linux console's: ESC [ [ A to E are F1 to F5.
        if (byte == '[') {
            decoder.stage = DecoderStage::AfterDoubleBracket;
            return incomplete;
        }
        decoder.stage = DecoderStage::InSequence;
        return sequence_byte(decoder, byte);
    case DecoderStage::InSequence:
        return sequence_byte(decoder, byte);
    case DecoderStage::AfterDoubleBracket:
        return finish(decoder, key(byte == 'A' ? KeyF1 : KeyNone));
    case DecoderStage::InCharacter:
        return character_byte(decoder, byte);
    }
    return finish(decoder, key(KeyNone));
}

bool decoder_after_escape(const KeyDecoder& decoder) {
    return decoder.stage == DecoderStage::AfterEscape;
}

KeyEvent decode_lone_escape(KeyDecoder& decoder) {
    return finish(decoder, key(KeyEsc));
}

bool take_held_byte(KeyDecoder& decoder, uint8_t& byte) {
    if (!decoder.holds_byte) return false;
    decoder.holds_byte = false;
    byte = decoder.held_byte;
    return true;
}

KeyEvent read_key(KeyDecoder& decoder) {
    for (;;) {
        uint8_t byte;
        if (!take_held_byte(decoder, byte)) byte = kernel::console_read_byte();
        const KeyEvent event = decode_key_byte(decoder, byte);
        if (event.kind != KeyEventKind::Incomplete) return event;
        // Only the byte right after an ESC is asked about; the rest of a sequence, and of a
        // character, is read with blocking reads and no time-out.
        if (decoder_after_escape(decoder) && !kernel::console_pending()) {
            return decode_lone_escape(decoder);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Pasted text

namespace {

constexpr size_t marker_bytes = 6;
constexpr uint32_t paste_pause_seconds = 2; // readings of the seconds clock: 1 to 2 s
constexpr uint8_t ctrl_c = 3;
constexpr uint8_t paste_start_marker[marker_bytes] = {KeyEsc, '[', '2', '0', '0', '~'};
constexpr uint8_t paste_end_marker[marker_bytes] = {KeyEsc, '[', '2', '0', '1', '~'};

// The terminal reports a new size as ESC [ 48 ; height ; width ; ... t, and may do so in
// the middle of a paste that it writes in pieces. Longer runs are text.
constexpr size_t size_report_prefix_bytes = 5;
constexpr uint8_t size_report_prefix[size_report_prefix_bytes] = {KeyEsc, '[', '4', '8', ';'};
constexpr size_t size_report_bytes_max = 32;

// The bytes read so far that may still become a marker or a size report.
struct MarkerMatch {
    uint8_t bytes[size_report_bytes_max];
    size_t length = 0;
};

bool begins(const uint8_t (&marker)[marker_bytes], const MarkerMatch& match) {
    if (match.length > marker_bytes) return false;
    for (size_t i = 0; i < match.length; i++) {
        if (match.bytes[i] != marker[i]) return false;
    }
    return true;
}

enum class ReportMatch : uint8_t { No, Partial, Whole };

ReportMatch size_report(const MarkerMatch& match) {
    for (size_t i = 0; i < match.length; i++) {
        const uint8_t b = match.bytes[i];
        if (i < size_report_prefix_bytes) {
            if (b != size_report_prefix[i]) return ReportMatch::No;
        } else if (b == 't' && i + 1 == match.length) {
            return ReportMatch::Whole;
        } else if ((b < '0' || b > '9') && b != ';') {
            return ReportMatch::No;
        }
    }
    return match.length < size_report_bytes_max ? ReportMatch::Partial : ReportMatch::No;
}

struct PasteStore {
    Vector<uint8_t>& bytes;
    uint64_t limit_bytes;
    bool too_large = false;
    uint8_t continuations_left = 0; // of the UTF-8 character the last byte belongs to
};

// The store grows by doubling, and never beyond the limit; free memory in pieces too small
// for the next size makes the paste too large as well.
void store(PasteStore& store, uint8_t byte) {
    Vector<uint8_t>& bytes = store.bytes;
    const bool continues = store.continuations_left > 0 && is_continuation_byte(byte);
    store.continuations_left = continues ? store.continuations_left - 1 : continuations_after(byte);
    if (store.too_large) return;
    if (bytes.length == bytes.capacity) {
        const uint64_t grown = bytes.capacity == 0 ? 8 : bytes.capacity * 2;
        if (bytes.length + 1 > store.limit_bytes || grown > store.limit_bytes ||
            !heap_try_grow(bytes, grown - bytes.capacity)) {
            store.too_large = true;
            return;
        }
    }
    bytes.data[bytes.length++] = byte;
}

void store_all(PasteStore& out, const MarkerMatch& match, size_t count) {
    for (size_t i = 0; i < count; i++) store(out, match.bytes[i]);
}

// A terminal writes a large paste in pieces as the console takes them, so the input may
// run dry for a moment inside one. Whether more comes is asked again until the clock has
// moved on twice (more than one second); console_pending never waits, so this spins, but
// only while a paste is late. False: the input has paused for over a second.
bool more_pasted_input_soon() {
    if (kernel::console_pending()) return true;
    const uint32_t start = kernel::clock_seconds();
    while (kernel::clock_seconds() - start < paste_pause_seconds) {
        if (kernel::console_pending()) return true;
    }
    return false;
}

// After a pause, the keys that end a paste: Ctrl-C, or an ESC with nothing right behind it
// (an ESC that begins the end marker comes with the rest of the marker).
bool ends_paste(uint8_t byte) {
    return byte == ctrl_c || (byte == KeyEsc && !kernel::console_pending());
}

} // namespace

PasteRead read_paste(Vector<uint8_t>& bytes, uint64_t limit_bytes, PastePause pause) {
    PasteStore out{bytes, limit_bytes};
    MarkerMatch match;
    for (;;) {
        const bool paused = !more_pasted_input_soon();
        if (paused) pause.paused(pause.context);
        const uint8_t byte = kernel::console_read_byte(); // waits as long as it takes
        if (paused && match.length == 0 && ends_paste(byte)) {
            return {PasteEnding::Cancelled, out.too_large};
        }
        // The console reports a resize as this byte, which is also a continuation byte:
        // where it continues no character it is the resize (asked for after the paste).
        const bool continuing = match.length == 0 && out.continuations_left > 0;
        if (byte == resize_byte && !continuing) continue;
        match.bytes[match.length++] = byte;
        const bool start = begins(paste_start_marker, match);
        const bool end = begins(paste_end_marker, match);
        const ReportMatch report = size_report(match);
        if (end && match.length == marker_bytes) return {PasteEnding::Marker, out.too_large};
        if (start && match.length == marker_bytes) match.length = 0; // a nested start
        if (report == ReportMatch::Whole) match.length = 0;          // the caller asks for the size
        if (start || end || report != ReportMatch::No) continue;
        // Not a marker after all: its bytes are text, except an ESC that may begin one.
        const bool again = byte == KeyEsc;
        store_all(out, match, again ? match.length - 1 : match.length);
        match.length = 0;
        if (again) match.bytes[match.length++] = byte;
    }
}
