"""The end-to-end suite runs against either kind of build: `--kind host` (the default) runs
the host programs of build/host/bin, `--kind halvex` runs the shipped Halvex executables of
build/halvex/bin through halvex-run. The tests are the same; only the command differs."""

import harness


def pytest_addoption(parser):
    parser.addoption("--kind", choices=("host", "halvex"), default="host",
                     help="which build the programs come from")


def pytest_configure(config):
    harness.set_kind(config.getoption("--kind"))


def pytest_report_header(config):
    return f"programs: the {config.getoption('--kind')} build"
