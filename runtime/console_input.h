// The console's input as programs read it, and the two ways it stops them: Ctrl-C, and the
// end of the input (end of file, a hung-up terminal, or the kernel told to end the
// program), which the kernel reports as a failed console read. Long work that reads no
// keys looks for both between its kernel calls, keeping the other bytes typed meanwhile.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/text.h"

inline constexpr uint8_t key_interrupt = 3;    // Ctrl-C
inline constexpr uint8_t key_end_of_input = 4; // Ctrl-D

// The statuses a shell gives a program ended by SIGINT and by SIGHUP: 128 + the signal.
inline constexpr int32_t status_interrupted = 130;
inline constexpr int32_t status_hung_up = 129;

// The next byte. Once the input has ended every read gives key_end_of_input at once,
// unless an end-of-input handler is set, which is called instead and does not return.
uint8_t console_input_read_byte();
// True when a read would not wait: a byte is there, or the input has ended.
bool console_input_pending();
bool console_input_ended();

// The console's output passes here (the kernel call wrapper), so that the line Ctrl-C ends
// work with starts on a line of its own.
void note_console_output(Text text);

// For a program that must act on a hang-up itself (the editor saves its buffers).
using EndOfInputHandler = void (*)();
void set_end_of_input_handler(EndOfInputHandler handler);

// From now on long work ends on Ctrl-C (status 130), printing `state_line` (one line,
// without its line feed) on a line of its own. The end of the input does not end it: the
// next question sees that. An empty text stops the watch; the text must outlive it.
void watch_for_interrupt(Text state_line);
// Called by the kernel call wrappers between calls; looks at the console every few calls
// (every call when `now`) while a watch is on.
enum class Look : uint8_t { Sometimes, Now };
void check_for_interrupt(Look look);
bool watching_for_interrupt();
// The bytes the watch took off the console that no read has had yet.
size_t console_input_kept();

// Forgets the bytes typed ahead, the end of the input and the watch, as at a program's
// start (the unit tests run many programs in one process).
void console_input_forget();
