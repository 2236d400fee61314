// The key decoder: single bytes, ESC alone, SS3 (ESC O) and CSI (ESC [) sequences in the
// ECMA-48 form the terminals send. A sequence is always read to its final byte within one
// event, so nothing is remembered between events.
#include "editor/keys.h"

#include <stddef.h>

#include "runtime/kernel.h"

namespace {

// The key of a CSI sequence with final byte "A" to "H" (E and G have no key).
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

constexpr KeyEvent incomplete = {KeyEventKind::Incomplete, 0};
constexpr KeyEvent resize = {KeyEventKind::Resize, 0};

KeyEvent key(uint8_t value) {
    return {KeyEventKind::Key, value};
}

KeyEvent finish(KeyDecoder& decoder, KeyEvent event) {
    decoder = KeyDecoder{};
    return event;
}

// p × 10 + digit in eight bits, sticking at 255 once either step overflows.
uint8_t add_digit(uint8_t p, uint8_t digit) {
    const unsigned next = unsigned{p} * 10 + digit;
    return next > UINT8_MAX ? UINT8_MAX : static_cast<uint8_t>(next);
}

uint8_t tilde_key(uint8_t parameter) {
    switch (parameter) {
    case 3:
        return KeyDelete;
    case 5:
        return KeyPageUp;
    case 6:
        return KeyPageDown;
    default:
        return KeyNone;
    }
}

KeyEvent sequence_byte(KeyDecoder& decoder, uint8_t byte) {
    if (byte >= '0' && byte <= '9') {
        decoder.parameter = add_digit(decoder.parameter, static_cast<uint8_t>(byte - '0'));
        return incomplete;
    }
    if (byte == ';') {
        decoder.parameter = 0; // only the last parameter counts
        return incomplete;
    }
    if (byte >= 'A' && byte <= 'H') return finish(decoder, key(cursor_final_keys[byte - 'A']));
    if (byte == 't') return finish(decoder, resize);
    if (byte == '~') return finish(decoder, key(tilde_key(decoder.parameter)));
    return finish(decoder, key(KeyNone));
}

} // namespace

KeyEvent decode_key_byte(KeyDecoder& decoder, uint8_t byte) {
    switch (decoder.stage) {
    case DecoderStage::Start:
        if (byte == KeyEsc) {
            decoder.stage = DecoderStage::AfterEscape;
            return incomplete;
        }
        return byte == resize_byte ? resize : key(byte);
    case DecoderStage::AfterEscape:
        if (byte == 'O') {
            decoder.stage = DecoderStage::AfterO;
            return incomplete;
        }
        if (byte == '[') {
            decoder.stage = DecoderStage::InSequence;
            return incomplete;
        }
        return finish(decoder, key(KeyNone)); // ESC and the byte are both used up
    case DecoderStage::AfterO:
        return finish(decoder, key(byte == 'P' ? KeyF1 : KeyNone));
    case DecoderStage::InSequence:
        return sequence_byte(decoder, byte);
    }
    return finish(decoder, key(KeyNone));
}

bool decoder_after_escape(const KeyDecoder& decoder) {
    return decoder.stage == DecoderStage::AfterEscape;
}

KeyEvent decode_lone_escape(KeyDecoder& decoder) {
    return finish(decoder, key(KeyEsc));
}

KeyEvent read_key() {
    KeyDecoder decoder;
    for (;;) {
        const KeyEvent event = decode_key_byte(decoder, kernel::console_read_byte());
        if (event.kind != KeyEventKind::Incomplete) return event;
        // Only the byte right after an ESC is asked about; the rest of a sequence is read
        // with blocking reads and no time-out.
        if (decoder_after_escape(decoder) && !kernel::console_pending()) {
            return decode_lone_escape(decoder);
        }
    }
}
