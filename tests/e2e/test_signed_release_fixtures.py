"""The signed release fixtures of the unit tests are exactly what their generator makes,
signatures included, so they can never drift from the script that documents them."""

import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def test_signed_release_fixtures_regenerate_byte_for_byte():
    result = subprocess.run([sys.executable, str(REPO / "tools" / "make_signed_release.py"),
                             "--check"], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr
