"""The kernel contract's table (tests/programs/contract) run by an executable of the kind
under test: the host program over the host kernel, or the Halvex executable under
halvex-run. The unit tests run the same table on the fake kernel and on the host kernel
called directly, so all three answer every case alike."""

from harness import run

DISK_SECTORS = 64  # contract_disk_sectors


def test_every_contract_case_gets_its_answer(tmp_path):
    root = tmp_path / "root"
    root.mkdir()
    blank, system = tmp_path / "disk.img", tmp_path / "system.img"
    for image in (blank, system):
        image.write_bytes(bytes(DISK_SECTORS * 512))
    disks = f"d0={blank}:desc=contract disk,d1={system}:mounted:system:desc=system disk"
    result = run("contract", env={"HALVEX_ROOT": str(root), "HALVEX_DISKS": disks},
                 timeout=60)
    lines = result.stdout.decode().splitlines()
    differing = [line for line in lines if not line.startswith("agrees: ")]
    assert differing[-1:] == [f"0 of {len(lines) - 1} cases differ"], "\n".join(differing)
    assert result.returncode == 0
    assert len(lines) > 30
