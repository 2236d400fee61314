// Key input: the console's bytes turned into key events. The decoder is a pure state
// machine fed one byte at a time; read_key is the thin reader that feeds it from the
// console and asks whether another byte waits right after an ESC.
#pragma once

#include <stdint.h>

// A key is one byte value. Special keys take values above ASCII; every other byte is the
// key of the same value.
enum SpecialKey : uint8_t {
    KeyNone = 0, // an escape sequence the editor does not know
    KeyTab = 9,
    KeyEnter = 10,
    KeyCtrlR = 18,
    KeyEsc = 27,
    KeyBackspace = 127,
    KeyUp = 0x80,
    KeyDown = 0x81,
    KeyLeft = 0x82,
    KeyRight = 0x83,
    KeyHome = 0x84,
    KeyEnd = 0x85,
    KeyDelete = 0x86,
    KeyPageUp = 0x87,
    KeyPageDown = 0x88,
    KeyF1 = 0x91,
};

// The byte the console sends when the terminal was resized.
inline constexpr uint8_t resize_byte = 0x90;

enum class KeyEventKind : uint8_t { Incomplete, Key, Resize };

struct KeyEvent {
    KeyEventKind kind;
    uint8_t key; // for Key
};

enum class DecoderStage : uint8_t { Start, AfterEscape, AfterO, InSequence };

// Where the decoder is within one event; a fresh decoder starts each event.
struct KeyDecoder {
    DecoderStage stage = DecoderStage::Start;
    uint8_t parameter = 0; // the last numeric parameter of a control sequence, saturated
};

// Feeds one byte; gives Incomplete until the event is whole.
KeyEvent decode_key_byte(KeyDecoder& decoder, uint8_t byte);
// True just after an ESC: the reader then asks whether another byte is waiting, and when
// none is, the ESC was the Esc key (decode_lone_escape).
bool decoder_after_escape(const KeyDecoder& decoder);
KeyEvent decode_lone_escape(KeyDecoder& decoder);

// Reads one key or resize event from the console; blocks until it is whole.
KeyEvent read_key();
