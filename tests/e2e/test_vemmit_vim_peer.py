"""vemmit against vim: the commands vim users reach for most, each typed into both editors
on the same small file, and the saved files compared (see vim_peer.py for how vim runs);
then a fixed-seed random run of those commands, comparing the file and the cursor after
every command."""

import pytest

from vim_peer import UNDO_BREAK, compare, random_run, same_text

B = UNDO_BREAK

ESC = "\x1b"
CODE = "fn main() {\n    let x = 5;\n    call(a, \"b c\", [1, 2]);\n}\n"
PROSE = "one two three\n  four five.\nsix\n\n  seven (eight) nine\n"

CASES = {
    "repeat": [
        (PROSE, "x3."), (PROSE, "dw."), (PROSE, "dd."), (PROSE, "cwX" + ESC + "w."),
        (PROSE, "2x."), (PROSE, "ix" + ESC + "."), (PROSE, "Ay" + ESC + "j."),
        (PROSE, "oz" + ESC + "."), (PROSE, "d2wj."), (PROSE, "dtej."), (PROSE, ">>j."),
        (PROSE, "yyp."), (PROSE, "dd2."), (PROSE, "rxl."), (PROSE, "Jj."),
        ("f(a) g(b)\n", "faci(x" + ESC + "fb."), (PROSE, "x" + B + "." + B + "u"), (PROSE, "dwu."),
    ],
    "replace": [
        (PROSE, "rx"), (PROSE, "3rx"), (PROSE, "9rx"), (PROSE, "wr\r"), (PROSE, "j02lr\r"),
        (PROSE, "r\tx"), (PROSE, "jjjrx"), (PROSE, "r" + ESC + "x"), (PROSE, "2r" + ESC + "x"),
    ],
    "join": [
        (PROSE, "J"), (PROSE, "3J"), (PROSE, "jJ"), (PROSE, "jjJ"), (PROSE, "9J"),
        (PROSE, "GJ"), ("a\n)b\n", "J"), ("a \nb\n", "J"), ("a.\nb\n", "J"), ("a. \nb\n", "J"),
        ("a?\n  b\n", "J"), ("a\t\nb\n", "J"), ("\nb\n", "J"), ("a\n   \nb\n", "3J"),
        (PROSE, "Jx"),
        ("abc\ndef\nxyzuvw\n", "Jjx"), ("abcdef\nxyzuvw\n", "l3rqjx"), ("abc\n  xyzuvw\n", "$>>jx"), (PROSE, "J" + B + "J" + B + "u"),
    ],
    "substitute characters": [
        (PROSE, "sX" + ESC), (PROSE, "3sX" + ESC), (PROSE, "jjjsX" + ESC), (PROSE, "SX" + ESC),
        (PROSE, "j2SX" + ESC), (PROSE, "$X"), (PROSE, "3X"), (PROSE, "X"), (PROSE, "Yjp"),
        (PROSE, "2YGp"), (PROSE, "wsab" + ESC + "u"), ("ab\nc\n", "j2Yp"), ("ab\nc\n", "j2SX" + ESC),
        ("ab\nc\n", "3SX" + ESC),
    ],
    "find": [
        (PROSE, "fex"), (PROSE, "2fex"), (PROSE, "fe;x"), (PROSE, "$Fe,x"), (PROSE, "tex"),
        (PROSE, "te;x"), (PROSE, "te;;x"), (PROSE, "$Tox"), (PROSE, "$To;x"), (PROSE, "dfe"),
        (PROSE, "dte"), (PROSE, "d2te"), (PROSE, "$dFo"), (PROSE, "$dTo"), (PROSE, "fzx"),
        (PROSE, "dfz"), (PROSE, "ct X" + ESC), (PROSE, "f x"), (PROSE, "c2f X" + ESC),
        (PROSE, "fe" + ESC + "x"), (PROSE, "tt;x"), (PROSE, "f;x"), ("a.b.c.d\n", "t.;x"),
        ("a.b.c.d\n", "$T.,x"), (PROSE, "y2fwP"),
    ],
    "match pair": [
        (CODE, "%x"), (CODE, "j%x"), (CODE, "jj%x"), (CODE, "jjf[%x"), (CODE, "jjf]%x"),
        (CODE, "d%"), (CODE, "jjfcd%"), (CODE, "G%x"), ("x(a (b)\n", "%x"), (PROSE, "%x"),
        (CODE, "50%x"), (CODE, "y%P"),
    ],
    "text objects": [
        ("foo bar  baz\n", "wwdiw"), ("foo bar  baz\n", "wwdaw"), ("foo bar  baz\n", "wdaw"),
        ("foo bar\n", "wdaw"), ("  foo\n", "wdaw"), ("foo  bar\n", "4ldiw"),
        ("foo  bar\n", "4ldaw"), ("a b c d\n", "d2aw"), ("a b c d\n", "d3iw"),
        ("a \"bc\" d\n", "fbdi\""), ("a \"bc\" d\n", "fbda\""), ("a \"bc\"\n", "fbda\""),
        ("x \"bc\" d\n", "ci\"z" + ESC), ("a 'b' \"c\"\n", "di'"), ("a `b`\n", "fbda`"),
        ("f(a, (b))\n", "fbdi("), ("f(a, (b))\n", "fbd2i("), ("f(a, (b))\n", "fbda("),
        ("f(a, (b))\n", "fbdib"), ("f(a, (b))\n", "f)di)"), ("f(\n  a\n)\n", "jdi("),
        ("{\n  a\n}\n", "jdi{"), ("{\n  a\n}\n", "jda{"), ("x[1, 2]\n", "fdi]"),
        ("x[1, 2]\n", "f1ya[P"), ("<a b>\n", "ldi<"), ("f()\n", "fcdi("), (CODE, "jjfbci\"Q" + ESC),
        (CODE, "jdiB"), (CODE, "jyaBGp"), (PROSE, "ciwX" + ESC), (PROSE, "yiwP"),
        (PROSE, "viwd"), (PROSE, "vawy$p"), ("foo.bar baz\n", "daW"), ("foo.bar baz\n", "diW"),
        ("x (a) (b)\n", "di("), ("x (a\nb)\n", "di("), ("x ) (a)\n", "di("), ("x\n(a)\n", "di("),
        ("x [a]\n", "di("), ("x (a)\n", "da("), ("(a) x (b)\n", "fxci(z" + ESC),
    ],
    "shift": [
        (PROSE, ">>"), (PROSE, "j>>"), (PROSE, "3>>"), (PROSE, "j<<"), (PROSE, ">j"),
        (PROSE, ">G"), (PROSE, "<G"), ("    a\n\tb\n  c\n", "3<<"), ("\n\n", ">>"),
        ("  \n", ">>"), (PROSE, ">>>>"), (PROSE, ">>x"), (CODE, "j>i{"), (PROSE, "Vj>"),
        (PROSE, "Vj3>"), (PROSE, "vj<"), ("ab\nc\n", "j3>>x"), ("ab\nc\n", "3>>x"),
    ],
    "linewise visual": [
        (PROSE, "Vd"), (PROSE, "Vjd"), (PROSE, "jVkd"), (PROSE, "VjyGp"), (PROSE, "VjcX" + ESC),
        (PROSE, "VjJ"), (PROSE, "VJ"), ("ab\ncd\n", "j$VJx"), (PROSE, "VGd"), (PROSE, "Vjx"), (PROSE, "vjVd"),
        (PROSE, "Vjvd"), (PROSE, "V" + ESC + "x"), (PROSE, "VV" + "x"), (PROSE, "vjD"),
        (PROSE, "vY$p"), (PROSE, "Vjdu"),
    ],
    "scroll": [
        ("".join(f"  l{i}\n" for i in range(60)), keys)
        for keys in ("\x04x", "\x04\x04x", "\x04\x15x", "5\x04x\x04x", "G\x04x", "G\x15x",
                     "\x15x", "45G\x04x", "3\x15x")
    ],
    "line commands": [
        (PROSE, ":3\rx"), (PROSE, ":0\rx"), (PROSE, ":99\rx"), (PROSE, ":$\rx"),
        (PROSE, ":%s/e/E/g\rx"), (PROSE, ":%s/e/E/\rx"), (PROSE, "j:s/f/F\rx"),
        (PROSE, ":s/z/Q/\rx"), (PROSE, ":2,3s/o/0/g\rx"), (PROSE, ":%s/e//g\r"),
        (PROSE, ":s/one/& &/\r"), (PROSE, ":s#o#/#g\r"), (PROSE, ":%s/o/0/gu"),
        (PROSE, ":%s/e/E/g\rdd"), (PROSE, ":s/one/a\\&b/\r"), (PROSE, "/e\r:s//X/\r"),
        (PROSE, ":s/two/x/\rn" + "x"),
    ],
    "insert keys": [
        ("foo bar baz\n", "A\x17x" + ESC), ("foo bar baz\n", "A\x15x" + ESC),
        ("  foo bar\n", "A\x15x" + ESC), ("  foo bar\n", "A qux\x15x" + ESC),
        ("foo\nbar\n", "jI\x17x" + ESC), ("foo  \nbar\n", "jI\x17x" + ESC),
        ("foo.bar\n", "A\x17x" + ESC), ("foo bar  \n", "A\x17x" + ESC),
        ("    foo\n", "A\x17\x17x" + ESC), ("foo bar\n", "A baz\x17\x17x" + ESC),
        ("foo bar\n", "A baz\x15\x15x" + ESC), ("foo\nbar\n", "jI\x15x" + ESC),
        ("foo bar\n", "wi\x17" + ESC), ("ab\n", "A\rcd\x17\x17x" + ESC),
        ("ab\n\ncd\n", "jciwx" + ESC), ("ab\n\ncd\n", "jdiw"),
    ],
    "line jumps and indentation": [
        (PROSE, "Gx"), (PROSE, "2Gx"), (PROSE, "$Gx"), (PROSE, "G$kx"), (PROSE, "jccX" + ESC),
        (PROSE, "jcc" + ESC), (PROSE, "jo" + ESC), (PROSE, "jO" + ESC), (PROSE, "jo\rbar" + ESC),
        (PROSE, "jA\r" + ESC), (PROSE, "jA\r\r" + ESC), (PROSE, "jo  x" + ESC),
        (PROSE, "jo" + ESC + "u"), (PROSE, "jS" + ESC), (CODE, "jo" + ESC + "jo}" + ESC),
        ("a\n  \nb\n", "jccx" + ESC), ("a\n  \nb\n", "jcc" + ESC + "x"),
    ],
    "mended operators": [
        ("let x = 5;\n", "wcwy" + ESC), ("foo bar\nbaz\n", "wdw"), ("foo bar\n  baz\n", "wdw"),
        ("foo bar  \n  baz\n", "wdw"), ("foo\n\nbar\n", "jdw"), ("a\n\nb\n", "2dw"),
        ("foo\nbar\n", "jdb"), ("\nb\n", "d$"), ("\nb\n", "c$x" + ESC), ("\nb\n", "D"),
        ("ab cd\n", "lcwX" + ESC), ("ab cd\n", "l2cwX" + ESC), ("ab cd ef\n", "2cwX" + ESC),
        ("foo   bar\n", "3lcwX" + ESC), ("foo bar\n", "wywP"), ("a b\nc\n", "w3dw"),
        ("foo bar\n", "$dw"), ("x\n", "dw"), ("foo\n  bar\n", "2dw"),
        ("a\n\nb\n", "ylj" + "d$p"), ("a\n\nb\n", "ylj" + "Dp"), ("a\n\nb\n", "ylj" + "c$" + ESC + "p"),
        ("a\nb\n\n\n", "jj3de"), ("  ab\ncd  \n", "ll2de"),
        ("x  ab\ncd  \n", "3l2de"),
    ],
    "unknown keys": [
        (PROSE, "dQx"), (PROSE, "3\x0bx"), (PROSE, "d3Qx"), (PROSE, "cZx"), (PROSE, "g\x0bx"),
        (PROSE, "yQp"), (PROSE, "\x0bx"), (PROSE, "d\x0bx"), (PROSE, ">Qx"), (PROSE, "diQx"),
        (PROSE, "rx" + "d" + ESC + "x"),
    ],
}


@pytest.mark.parametrize("command", sorted(CASES))
def test_each_command_saves_what_vim_saves(tmp_path, command):
    failures = []
    for i, (text, keys) in enumerate(CASES[command]):
        case_dir = tmp_path / str(i)
        case_dir.mkdir()
        peer, ours = compare(case_dir, text, keys)
        if not same_text(peer, ours):
            failures.append(f"{text!r} + {keys!r}: vim {peer!r}, vemmit {ours!r}")
    assert not failures, "\n".join(failures)


# ---------------------------------------------------------------------------------------
# The random run


def test_a_random_run_of_the_commands_agrees_with_vim_after_every_command(tmp_path):
    difference = random_run(tmp_path, 2505, 80)
    assert difference is None, difference
