"""The end-to-end suite runs against either kind of build: `--kind host` (the default) runs
the host programs of build/host/bin, `--kind halvex` runs the shipped Halvex executables of
build/halvex/bin through halvex-run. The tests are the same; only the command differs.
`--build DIR` takes the host programs from another host build, such as the sanitizer build
of `./halvex test --sanitize` (build/sanitize)."""

import pytest

import harness


def pytest_addoption(parser):
    parser.addoption("--kind", choices=("host", "halvex"), default="host",
                     help="which build the programs come from")
    parser.addoption("--build", default=None,
                     help="the host build directory for --kind host (default build/host)")
    parser.addoption("--slow", action="store_true",
                     help="also run the checks that take minutes (./halvex bench runs them)")


def pytest_configure(config):
    if config.getoption("--build") and config.getoption("--kind") != "host":
        raise pytest.UsageError("--build names a host build: use it with --kind host")
    harness.set_kind(config.getoption("--kind"), config.getoption("--build"))
    config.addinivalue_line("markers", "slow: takes minutes; run only with --slow")


def pytest_collection_modifyitems(config, items):
    if config.getoption("--slow"):
        return
    skip = pytest.mark.skip(reason="takes minutes: run with --slow (./halvex bench slow)")
    for item in items:
        if "slow" in item.keywords:
            item.add_marker(skip)


def pytest_report_header(config):
    return f"programs: the {config.getoption('--kind')} build, {harness.build_dir()}"
