"""The one way the generators write their output: the file is written, or with --check
compared with what is committed, so a table can never drift from its source unnoticed."""

import sys
from pathlib import Path


def write_or_check(target: Path, text: str, argv) -> int:
    if "--check" in argv:
        if not target.exists() or target.read_text() != text:
            print(f"{target} is not current: run tools/{Path(argv[0]).name}", file=sys.stderr)
            return 1
        return 0
    target.write_text(text)
    return 0
