"""vemmit's editing on a real pseudo-terminal: one short edit in each mode (Normal-mode
operators with counts, Insert mode with auto-indent and the cursor keys, Visual mode),
each saved with :w and compared with the file on disk byte for byte; and a 20 KB paste
arriving in one write, typed as text and drawn without a frame per byte."""

import threading

from vemmit_session import FRAME_END, FRAME_START, Editor

ESC, BACKSPACE, UP, DOWN = "\x1b", "\x7f", "\x1b[A", "\x1b[B"


def saved(editor, path, lines):
    """Saves with :w, checks the message and gives the file's bytes."""
    editor.command("w")
    assert editor.message(" NORMAL  " + path.name) == f"{lines} lines written"
    return path.read_bytes()


def test_normal_mode_operators_and_counts_edit_the_file(tmp_path):
    path = tmp_path / "words.txt"
    path.write_bytes(b"one two three\nfour five\nsix\nseven\n")
    with Editor(tmp_path, "words.txt") as editor:
        editor.keys("dw")        # two three
        editor.keys("j2x")       # ur five
        editor.keys("GyyP")      # seven twice
        editor.keys("gg3lD")     # two
        editor.keys("jjdd")      # six goes
        assert editor.row(0) == "two"
        assert editor.cursor() == (2, 0)
        assert saved(editor, path, 4) == b"two\nur five\nseven\nseven\n"
        editor.keys("ggd2j")
        assert editor.row(0) == "seven"
        editor.keys("p")
        assert saved(editor, path, 4) == b"seven\ntwo\nur five\nseven\n"
        assert editor.quit("q") == 0


def test_insert_mode_types_indents_and_moves_with_the_cursor_keys(tmp_path):
    path = tmp_path / "main.rs"
    path.write_bytes(b"fn main() {\n}\n")
    with Editor(tmp_path, "main.rs") as editor:
        editor.keys("A\r    let x = 1;\ry" + BACKSPACE + "x;")
        assert editor.status().startswith(" INSERT ")
        editor.keys(UP + "\x1b[F" + " // one" + ESC)
        assert editor.status().startswith(" NORMAL ")
        editor.keys("o}" + ESC + "ddk")
        assert editor.row(1) == "    let x = 1 // one;"
        assert saved(editor, path, 4) == b"fn main() {\n    let x = 1 // one;\n    x;\n}\n"
        assert editor.quit("q") == 0


def test_visual_mode_copies_deletes_and_changes_the_selection(tmp_path):
    path = tmp_path / "greek.txt"
    path.write_bytes(b"alpha beta gamma\ndelta\n")
    with Editor(tmp_path, "greek.txt") as editor:
        editor.keys("wve")
        assert editor.status().startswith(" VISUAL ")
        editor.keys("y$p")       # beta after gamma
        editor.keys("j0vld")     # lta
        editor.keys("v$comega" + ESC)
        assert editor.row(1) == "omega"
        assert saved(editor, path, 2) == b"alpha beta gammabeta\nomega\n"
        assert editor.quit("q") == 0


def test_a_paste_of_20_kb_in_one_write_is_typed_as_text(tmp_path):
    path = tmp_path / "paste.txt"
    path.write_bytes(b"last\n")
    lines = [f"line {i}: fn f{i}(x: u32) -> u32 {{ x * {i} }} // ~!@#$%^&*()_+" for i in
             range(340)]
    marker = "END-OF-PASTE"
    text = "\n".join(lines) + "\n" + marker
    assert len(text) >= 20000
    with Editor(tmp_path, "paste.txt") as editor:
        editor.keys("O")
        start = len(editor.session.raw)
        # The paste goes in one write from another thread, while this one reads the
        # screen, so neither side can wait for the other.
        sender = threading.Thread(target=editor.session.send, args=(text.encode(),))
        sender.start()
        editor.session.expect(marker.encode(), timeout=60)
        editor.session.expect(FRAME_END)  # the rest of the frame that shows the marker
        sender.join()
        frames = editor.session.raw[start:].count(FRAME_START)
        assert frames < len(text) // 20, "a frame is drawn only when the input has caught up"
        editor.keys(ESC)
        assert editor.status().startswith(" NORMAL ")
        assert saved(editor, path, len(lines) + 2) == (text + "\nlast\n").encode()
        assert editor.quit("q") == 0
