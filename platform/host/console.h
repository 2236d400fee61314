// The console as the host kernel keeps it: raw mode while the program runs on a terminal,
// put back on every way out, and the input stream with its resize byte.
#pragma once

namespace host {

enum class Ending { Normal, Abnormal };

// Raw mode when standard input is a terminal; handlers for the fatal signals (which put
// the console back and end the program with that signal) and for SIGWINCH.
void console_take();

// Restores the terminal's settings; an abnormal end also leaves the alternate screen and
// shows the cursor when standard output is a terminal. Async-signal-safe; doing it twice
// is harmless.
void console_restore(Ending ending);

// Whether the program's full screen is up: it switched standard output, a terminal, to the
// alternate screen and has not left it.
bool console_screen_is_up();

} // namespace host
