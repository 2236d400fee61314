// Key input: the console's bytes turned into key events. The decoder is a pure state
// machine fed one byte at a time; read_key is the thin reader that feeds it from the
// console and asks whether another byte waits right after an ESC. A character outside
// ASCII arrives as its UTF-8 bytes and becomes one key, KeyCharacter, carrying its code
// point. A bracketed paste (ECMA-48 private mode 2004) arrives between two markers and is
// read as text, not keys.
#pragma once

#include <stdint.h>

#include "runtime/heap.h"

// A key is one byte value. Special keys take values above ASCII; every ASCII byte is the key
// of the same value. A command that takes a character (text, or the target of a command
// waiting for one) gets it from a key with typed_character (editor/editor_state.h), which
// answers for KeyCharacter too.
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
    // A typed character outside ASCII; the event carries its code point. No byte of the
    // console gives this key by itself.
    KeyCharacter = 0x89,
    KeyF1 = 0x91,
};

// The byte the console sends when the terminal was resized.
inline constexpr uint8_t resize_byte = 0x90;

// PasteStart and PasteEnd are the terminal's markers around pasted text, ESC [ 200 ~ and
// ESC [ 201 ~; the text after a start marker is read with read_paste.
enum class KeyEventKind : uint8_t { Incomplete, Key, Resize, PasteStart, PasteEnd };

struct KeyEvent {
    KeyEventKind kind;
    uint8_t key;             // for Key
    uint32_t code_point = 0; // for the key KeyCharacter: the character typed
};

enum class DecoderStage : uint8_t {
    Start,
    AfterEscape,
    AfterO,
    AfterBracket, // ESC [: a control sequence begins
    InSequence,
    AfterDoubleBracket, // ESC [ [: the Linux console's F1 to F5 end with one more byte
    InCharacter,
};

inline constexpr uint8_t character_bytes_max = 4;

// Where the decoder is within one event. Only "[" and "O" after an ESC begin a sequence:
// any other byte means the ESC was the Esc key by itself (typed ahead, or Alt with a key),
// and that byte is held to be decoded as the next event. The same holds for a byte that
// cuts a character short.
struct KeyDecoder {
    DecoderStage stage = DecoderStage::Start;
    uint8_t parameter = 0;        // the numeric parameter of a control sequence, saturated
    bool later_parameter = false; // past the first ";": the rest only modifies the key
    bool holds_byte = false;
    uint8_t held_byte = 0;
    uint8_t character[character_bytes_max] = {}; // the bytes of a character so far
    uint8_t character_length = 0;
};

// Feeds one byte; gives Incomplete until the event is whole. After it gives Esc for an ESC
// and a plain byte, the decoder holds that byte (take_held_byte). Bytes from 0x80 up that
// begin or continue no character are the special keys of their values (0x80 is Up, 0x86
// Delete, 0x91 F1), 0x90 is a resize, and the rest are the key 0. A UTF-8 character gives
// KeyCharacter with its code point; a sequence that is invalid or cut short by another byte
// gives no event at all, and the byte that cut it is held and decoded afresh.
KeyEvent decode_key_byte(KeyDecoder& decoder, uint8_t byte);
bool take_held_byte(KeyDecoder& decoder, uint8_t& byte);
// True just after an ESC: the reader then asks whether another byte is waiting, and when
// none is, the ESC was the Esc key (decode_lone_escape).
bool decoder_after_escape(const KeyDecoder& decoder);
KeyEvent decode_lone_escape(KeyDecoder& decoder);

// Reads one key, resize or paste marker event from the console; blocks until it is whole.
// The decoder carries a held byte from one event to the next.
KeyEvent read_key(KeyDecoder& decoder);

// Reads the text of a paste, after its start marker, into `bytes` up to its end marker.
// Everything before the end marker is text, however long the input pauses inside the paste
// (a slow link delivers it in pieces). When no input has come for over a second, `paused`
// is called once for that pause (the caller says on screen that a paste is being
// received), and then Esc or Ctrl-C, typed as the first key after the pause, ends the paste
// with the text so far. Further start markers inside a paste are dropped, and so are the
// terminal's size reports and the resize byte where it continues no UTF-8 character (the
// caller asks for the size again). Past `limit_bytes` nothing more is stored but the paste
// is still read to its end, so none of it runs as keys.
enum class PasteEnding : uint8_t { Marker, Cancelled };
struct PasteRead {
    PasteEnding ending;
    bool too_large; // the paste did not fit in limit_bytes; `bytes` holds only its start
};
struct PastePause {
    void (*paused)(void* context);
    void* context;
};
PasteRead read_paste(Vector<uint8_t>& bytes, uint64_t limit_bytes, PastePause pause);
