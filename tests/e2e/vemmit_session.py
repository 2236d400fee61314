"""vemmit on a pseudo-terminal for the end-to-end tests: started in a directory of the
test's files, read through pyte, one frame at a time. A frame ends with the sequence that
shows the cursor again, so waiting for it is waiting for the whole frame."""

from harness import PtySession

FRAME_END = b"\x1b[?25h"
# The alternate screen, in-band size reports, bracketed paste; left in the reverse order.
ENTER_SCREEN = b"\x1b[?1049h\x1b[?2048h\x1b[?2004h"
LEAVE_SCREEN = b"\x1b[?2004l\x1b[?2048l\x1b[?1049l"
FRAME_START = b"\x1b[?25l\x1b[H"

# Token colours as pyte names 24-bit colours.
KEYWORD = "c678dd"
TYPE_NAME = "e5c07b"
STRING = "98c379"
COMMENT = "7f848e"
NUMBER = "d19a66"
MACRO = "61afef"
ATTRIBUTE = "56b6c2"


class Editor:
    """A running vemmit. `keys` sends keys and waits for the frame drawn after them."""

    def __init__(self, directory, *names, rows=24, cols=80, env=None):
        self.rows, self.cols = rows, cols
        self.session = PtySession("vemmit", list(names), env=env, rows=rows, cols=cols,
                                  cwd=directory)
        self.session.expect(FRAME_END)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.session.close()

    def keys(self, data):
        """Sends the bytes of one key at a time, each answered by a frame."""
        data = data.encode() if isinstance(data, str) else data
        for key in split_keys(data):
            self.session.send(key)
            self.session.expect(FRAME_END)

    def command(self, text):
        """Types ":" and the text and Enter; waits for the frame after it."""
        self.keys(":" + text + "\r")

    def quit(self, command="q!"):
        """Runs a quitting command and waits for the end; the exit status."""
        self.keys(":" + command)
        self.session.send("\r")
        return self.session.wait_exit()

    def row(self, y):
        return self.session.screen.display[y].rstrip()

    def status(self):
        return self.session.screen.display[self.rows - 1]

    def cell(self, y, x):
        return self.session.screen.buffer[y][x]

    def cursor(self):
        return self.session.screen.cursor.y, self.session.screen.cursor.x

    def message(self, left):
        """The message after the status row's left text `left`, up to the right text."""
        text = self.status()
        assert text.startswith(left + "  "), text
        return text[len(left) + 2:].split("F1 help")[0].rstrip()


def split_keys(data):
    """The key events of a byte string: an escape sequence is one event, and so is a UTF-8
    character (a terminal writes its bytes at once)."""
    keys, i = [], 0
    while i < len(data):
        j = i + 1
        if 0xC2 <= data[i] <= 0xF4:
            while j < len(data) and j - i < 4 and 0x80 <= data[j] <= 0xBF:
                j += 1
        elif data[i] == 0x1B and j < len(data) and data[j] in b"[O":
            j += 1
            while j < len(data) and not (0x40 <= data[j] <= 0x7E and data[j - 1] != 0x1B):
                j += 1
            j = min(j + 1, len(data))
        keys.append(data[i:j])
        i = j
    return keys


def status_line(left, right, cols):
    """The status row as the screen shows it when both texts fit."""
    return left + " " * (cols - len(left) - len(right)) + right
