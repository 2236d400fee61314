"""`update` in fetch mode end to end: releases made by tools/make_release.py and signed
with the test key, served over HTTP/1.0 by Python's http.server and by nginx, and by a raw
socket server for the answers real servers rarely give. Every failure must print its one
error line, end with status 1, commit no partial file and leave the installed system as it
was."""

import shutil
import sys
from pathlib import Path

import pytest

import http_peers
from harness import REPO, run
from update_trees import Scenario, digest, manifest_of, read_tree, write_tree

sys.path.insert(0, str(REPO / "tools"))
import make_release  # noqa: E402  (tools/ is not a package)

TEST_SEED = make_release.read_seed(REPO / "tests" / "fixtures" / "update-test-key.seed")
# RFC 8032 §7.1 TEST 2: a key this build does not trust.
OTHER_SEED = bytes.fromhex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb")
NOTHING_CHANGED = b"nothing changed\n"
# Outside the staging and fetched directories, which a failed run may leave behind.
TRANSIENT = ("/system/download", "/system/fetched")


def update(args=(), input=b"y", env=None, timeout=60):
    return run("update", list(args), input=input, env=env, timeout=timeout)


@pytest.fixture(params=["python", "nginx"])
def serve(request, tmp_path):
    """Starts the parameter's server on a directory; stopped when the test ends."""
    started = []

    def start(directory):
        if request.param == "nginx":
            problem = http_peers.nginx_problem()
            if problem:
                pytest.skip(problem)
            server = http_peers.NginxServer(directory, tmp_path / "nginx")
        else:
            server = http_peers.PythonHttpServer(directory)
        started.append(server)
        return server

    yield start
    for server in started:
        server.stop()


@pytest.fixture
def raw_server():
    started = []

    def start(answers):
        server = http_peers.RawServer(answers)
        started.append(server)
        return server

    yield start
    for server in started:
        server.stop()


def ok(body, length=True):
    head = b"HTTP/1.0 200 OK\r\n"
    if length:
        head += b"Content-Length: %d\r\n" % len(body)
    return head + b"\r\n" + body


class SmallRelease:
    """An installed 1.0.0 with its manifest and a 2.0.0 that replaces /apps/a and adds
    /apps/b, published under tmp/www and fetched into the root."""

    INSTALLED = {"/system/version.txt": b"1.0.0\n", "/apps/a": b"old a\n",
                 "/apps/keep": b"the same\n"}
    RELEASE = {"/apps/a": b"new a\n", "/apps/b": b"new b\n", "/apps/keep": b"the same\n",
               "/system/version.txt": b"2.0.0\n"}

    def __init__(self, tmp_path, seeds=(TEST_SEED,), sizes=False, slack=0, release=None):
        self.root = tmp_path / "root"
        self.www = tmp_path / "www"
        self.release = dict(release or self.RELEASE)
        write_tree(self.root, self.INSTALLED)
        write_tree(self.root, {"/system/manifest.txt": manifest_of(self.INSTALLED.items())})
        self.version, self.manifest = make_release.make_release(
            self.release, list(seeds), self.www, self.root / "system" / "fetched", sizes, slack)
        self.before = self.tree()

    def point_at(self, port):
        (self.root / "system" / "update-url.txt").write_bytes(b"http://127.0.0.1:%d\n" % port)
        self.before = self.tree()

    def url(self, port, path):
        return b"http://127.0.0.1:%d/2.0.0%s" % (port, path.encode())

    def tree(self):
        return read_tree(self.root, skip=TRANSIENT)

    def env(self):
        return {"HALVEX_ROOT": str(self.root)}


def plan_lines(*lines):
    return b"Halvex 1.0.0 -> 2.0.0\n" + b"".join(b"  " + line + b"\n" for line in lines)


SMALL_PLAN = plan_lines(b"replace /apps/a", b"add     /apps/b", b"replace /system/version.txt")


def assert_done(release, result, plan, downloaded):
    assert result.stdout == (plan + b"update %d files? [y/N] y\n" % plan.count(b"\n  ")
                             + downloaded + b"updated to Halvex 2.0.0: "
                             + b"%d replaced, %d added, 0 kept (see *.new), 0 removed\n"
                             % (plan.count(b"  replace "), plan.count(b"  add     "))
                             + b"reboot to start it; 'rollback' on the Halvex system restores the previous version\n")
    assert result.returncode == 0
    tree = read_tree(release.root)
    for path, data in release.release.items():
        assert tree[path] == data, path
    assert tree["/system/manifest.txt"] == release.manifest
    assert not (release.root / "system" / "download").exists()
    assert not (release.root / "system" / "fetched").exists()


def test_a_small_release_is_downloaded_checked_and_installed(tmp_path, serve):
    release = SmallRelease(tmp_path)
    server = serve(release.www)
    release.point_at(server.port)
    result = update(env=release.env())
    assert_done(release, result, SMALL_PLAN, b"2 files downloaded and checked\n")
    assert read_tree(release.root)["/apps/a.old"] == b"old a\n"
    again = update(input=b"", env=release.env())
    assert again.stdout.startswith(b"update: /system/fetched/manifest.txt: nothing fetched")


def test_a_release_with_a_sizes_list_downloads_it_first_and_installs_it(tmp_path, serve):
    release = SmallRelease(tmp_path, sizes=True)
    server = serve(release.www)
    release.point_at(server.port)
    result = update(env=release.env())
    plan = plan_lines(b"replace /apps/a", b"add     /apps/b", b"add     /system/sizes.txt",
                      b"replace /system/version.txt")
    assert_done(release, result, plan, b"3 files downloaded and checked\n")


@pytest.mark.parametrize("sizes,context,message", [
    (True, "url", b"larger than the signed sizes list, refusing it"),
    (b"6 /apps/a\n7k /apps/b\n", "path", b"the signed sizes list no size for it, refusing it"),
], ids=["one byte under", "no size"])
def test_the_signed_sizes_list_caps_every_file(tmp_path, serve, sizes, context, message):
    release = SmallRelease(tmp_path, sizes=sizes, slack=-1)
    server = serve(release.www)
    release.point_at(server.port)
    result = update(env=release.env())
    where = release.url(server.port, "/apps/a") if context == "url" else b"/apps/b"
    assert result.stdout.endswith(b"y\nupdate: " + where + b": " + message + b"\n"
                                  + NOTHING_CHANGED)
    assert result.returncode == 1
    assert release.tree() == release.before
    assert not (release.root / "system" / "download" / "apps" / ("a" if context == "url" else "b")
                ).exists()


def test_an_interrupted_update_resumes_and_downloads_again(tmp_path, serve):
    release = SmallRelease(tmp_path)
    server = serve(release.www)
    release.point_at(server.port)
    # Killed as /apps/a's old ".old" goes: the added list is written, /apps/a is not.
    env = dict(release.env(), HALVEX_FAULT="remove:1:kill")
    first = update(env=env)
    assert first.returncode == -9
    assert b"2 files downloaded and checked\n" in first.stdout
    result = update(env=release.env())
    assert result.stdout.startswith(b"Halvex 1.0.0 -> 2.0.0\nan earlier update to this version "
                                    b"was interrupted, it continues\n")
    assert b"2 files downloaded and checked\n" in result.stdout
    assert result.returncode == 0
    tree = read_tree(release.root)
    assert tree["/apps/a"] == b"new a\n" and tree["/apps/a.old"] == b"old a\n"
    assert tree["/system/added.txt"] == b"version 2.0.0\n/apps/b\n"
    assert not (release.root / "system" / "download").exists()


def test_a_clean_up_cut_short_is_finished_by_the_next_run(tmp_path, serve):
    """Killed at the first removal of the clean-up (the two before it are the apply's
    removals of earlier ".old" files): the release is installed, its staged and fetched
    files are still there. The next run finds it installed and removes them, so the tree
    ends as after an update that was never interrupted."""
    release = SmallRelease(tmp_path)
    server = serve(release.www)
    release.point_at(server.port)
    first = update(env=dict(release.env(), HALVEX_FAULT="remove:3:kill"))
    assert first.returncode == -9
    assert b"updated to Halvex 2.0.0" in first.stdout
    assert (release.root / "system" / "download" / "apps" / "a").exists()
    again = update(env=release.env())
    assert again.stdout == b"Halvex 2.0.0 is already installed\n"
    assert again.returncode == 0
    assert not (release.root / "system" / "download").exists()
    assert not (release.root / "system" / "fetched").exists()


def test_a_boot_file_update_moves_the_boot_files_and_refreshes_the_boot_code(tmp_path, serve):
    scenario = Scenario()
    root = scenario.lay_out(tmp_path)
    shutil.rmtree(root / "release")
    files = {path: data for path, data in scenario.release.items()
             if path != "/system/manifest.txt"}
    _, manifest = make_release.make_release(files, [TEST_SEED], tmp_path / "www",
                                            root / "system" / "fetched")
    assert manifest == scenario.release_manifest
    server = serve(tmp_path / "www")
    url = b"  http://127.0.0.1:%d//  \n" % server.port
    (root / "system" / "update-url.txt").write_bytes(url)
    scenario.expected["/system/update-url.txt"] = url
    result = update(env=scenario.env(tmp_path))
    assert result.stdout == (Scenario.PLAN_OUTPUT + b"y\n7 files downloaded and checked\n"
                             + Scenario.DONE_OUTPUT[len(b"y\n"):])
    assert result.returncode == 0
    assert scenario.problems(tmp_path) == []
    assert not (root / "system" / "download").exists()
    assert not (root / "system" / "fetched").exists()


# ---- what real servers rarely send ------------------------------------------------------

MALFORMED = b"incomplete or malformed HTTP answer"
TOO_LARGE = b"larger than the signed sizes list, refusing it"
NEW_A = SmallRelease.RELEASE["/apps/a"]

BAD_ANSWERS = [
    ("not found", b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here\n", b"Not Found"),
    ("redirect", b"HTTP/1.0 301 Moved Permanently\r\nLocation: http://127.0.0.1:1/\r\n\r\n",
     b"Moved Permanently"),
    ("no reason phrase", b"HTTP/1.0 500\r\n\r\n", b"HTTP status 500"),
    ("closed at once", b"", MALFORMED),
    ("closed inside the head", b"HTTP/1.0 200 OK\r\nContent-Le", MALFORMED),
    ("not HTTP/1", b"HTTP/2 200 OK\r\n\r\n" + NEW_A, MALFORMED),
    ("status of two digits", b"HTTP/1.0 20 OK\r\n\r\n" + NEW_A, MALFORMED),
    ("not UTF-8", b"HTTP/1.0 200 \xff\r\n\r\n" + NEW_A, MALFORMED),
    ("control character in the reason", b"HTTP/1.0 404 \x1b[2J\r\n\r\n", MALFORMED),
    ("head beyond 64 KiB", b"HTTP/1.0 200 OK\r\nX: " + b"a" * 70000 + b"\r\n\r\n",
     b"an answer head larger than 64 KiB, refusing it"),
    ("length not a number", b"HTTP/1.0 200 OK\r\nContent-Length: six\r\n\r\n" + NEW_A, MALFORMED),
    ("length too large", b"HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\n" + NEW_A, MALFORMED),
    ("length too small", b"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n" + NEW_A, MALFORMED),
    ("body cut off", b"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nnew", MALFORMED),
    ("cut off without a length", ok(b"new", length=False),
     b"doesn't match the signed manifest, refusing it"),
    ("wrong digest", ok(b"evil!\n"), b"doesn't match the signed manifest, refusing it"),
]


def raw_release(tmp_path, raw_server, answers, sizes=False):
    release = SmallRelease(tmp_path, sizes=sizes)
    server = raw_server(answers)
    release.point_at(server.port)
    return release, server


def assert_refused(release, result, context, message, plan=SMALL_PLAN, files=3):
    expected_end = b"update %d files? [y/N] y\nupdate: " % files + context + b": " + message
    assert result.stdout == plan + expected_end + b"\n" + NOTHING_CHANGED
    assert result.returncode == 1
    assert release.tree() == release.before
    staged = read_tree(release.root / "system" / "download")
    assert "/apps/a" not in staged and "/apps/b" not in staged


@pytest.mark.parametrize("name,answer,message", BAD_ANSWERS, ids=[c[0] for c in BAD_ANSWERS])
def test_a_bad_answer_is_refused_with_its_error_line(tmp_path, raw_server, name, answer, message):
    release, server = raw_release(tmp_path, raw_server, [answer])
    result = update(env=release.env())
    assert_refused(release, result, release.url(server.port, "/apps/a"), message)
    assert server.requests == [b"GET /2.0.0/apps/a HTTP/1.0\r\nHost: 127.0.0.1:%d\r\n"
                               b"User-Agent: Halvex/1.0.0\r\nConnection: close\r\n\r\n"
                               % server.port]


def test_a_host_name_is_resolved_and_sent_as_written(tmp_path, raw_server):
    answers = [ok(NEW_A), ok(SmallRelease.RELEASE["/apps/b"])]
    release, server = raw_release(tmp_path, raw_server, answers)
    (release.root / "system" / "update-url.txt").write_bytes(b"http://localhost:%d/"
                                                            % server.port)
    result = update(env=release.env())
    assert_done(release, result, SMALL_PLAN, b"2 files downloaded and checked\n")
    assert [request.split(b"\r\n")[:2] for request in server.requests] == [
        [b"GET /2.0.0/apps/a HTTP/1.0", b"Host: localhost:%d" % server.port],
        [b"GET /2.0.0/apps/b HTTP/1.0", b"Host: localhost:%d" % server.port]]


def test_an_answer_without_a_length_ends_with_the_close(tmp_path, raw_server):
    answers = [ok(NEW_A, length=False), ok(SmallRelease.RELEASE["/apps/b"], length=False)]
    release, _ = raw_release(tmp_path, raw_server, answers)
    result = update(env=release.env())
    assert_done(release, result, SMALL_PLAN, b"2 files downloaded and checked\n")


def test_a_body_over_the_signed_size_is_refused_as_it_arrives(tmp_path, raw_server):
    release = SmallRelease(tmp_path, sizes=True)
    sizes = (release.www / "2.0.0" / "system" / "sizes.txt").read_bytes()
    server = raw_server([ok(sizes), ok(NEW_A + b"x" * 100000, length=False)])
    release.point_at(server.port)
    result = update(env=release.env())
    plan = plan_lines(b"replace /apps/a", b"add     /apps/b", b"add     /system/sizes.txt",
                      b"replace /system/version.txt")
    assert_refused(release, result, release.url(server.port, "/apps/a"), TOO_LARGE, plan, 4)


def test_a_server_that_stops_sending_times_out(tmp_path, raw_server):
    # The one real wait for the 30 s receive time-out of the shipped program.
    release, server = raw_release(tmp_path, raw_server,
                                  [(b"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nne", "stall")])
    result = update(env=release.env(), timeout=90)
    assert_refused(release, result, release.url(server.port, "/apps/a"), b"timed out")


def test_a_server_that_is_not_there_refuses_the_connection(tmp_path):
    release = SmallRelease(tmp_path)
    port = http_peers.free_port()
    release.point_at(port)
    result = update(env=release.env())
    assert_refused(release, result, release.url(port, "/apps/a"), b"connection refused")


@pytest.mark.parametrize("url,message", [
    (b"https://127.0.0.1/", b"not an http:// URL"),
    (b"HTTP://127.0.0.1/", b"not an http:// URL"),
    (b"http://127.0.0.1:/", b"not an http:// URL"),
    (b"http://bad-.example/", b"not an http:// URL"),
])
def test_a_server_url_that_cannot_be_used_stops_the_download(tmp_path, url, message):
    release = SmallRelease(tmp_path)
    (release.root / "system" / "update-url.txt").write_bytes(url)
    release.before = release.tree()
    result = update(env=release.env())
    full = url.rstrip(b"/") + b"/2.0.0/apps/a"
    assert_refused(release, result, full, message)


def test_without_an_update_server_nothing_is_staged(tmp_path):
    release = SmallRelease(tmp_path)
    result = update(env=release.env())
    assert result.stdout == (b"update: /system/update-url.txt: no update server built into "
                             b"this system\n")
    assert result.returncode == 1
    assert not (release.root / "system" / "download").exists()


# ---- signatures and versions ------------------------------------------------------------

def flipped(data, bit):
    index = bit // 8 % len(data)
    return data[:index] + bytes([data[index] ^ (1 << (bit % 8))]) + data[index + 1:]


REFUSALS = [
    # file, bit to flip, the error line
    ("manifest.txt", 0, b"fetched manifest: no signature matches a trusted update key"),
    ("manifest.txt", 8 * 70 + 3, b"fetched manifest: no signature matches a trusted update key"),
    ("manifest.txt", -1, b"fetched manifest: no signature matches a trusted update key"),
    ("manifest.sig", 5, b"fetched manifest: no signature matches a trusted update key"),
    ("manifest.sig", 8 * 63 + 7, b"fetched manifest: no signature matches a trusted update key"),
    ("version.txt", 0, b"fetched version: doesn't match the signed manifest"),
    ("version.txt", -1, b"fetched version: doesn't match the signed manifest"),
]


@pytest.mark.parametrize("name,bit,line", REFUSALS,
                         ids=[f"{r[0]} bit {r[1]}" for r in REFUSALS])
def test_a_flipped_bit_in_a_fetched_file_refuses_the_release(tmp_path, name, bit, line):
    release = SmallRelease(tmp_path)
    release.point_at(http_peers.free_port())
    fetched = release.root / "system" / "fetched" / name
    data = fetched.read_bytes()
    fetched.write_bytes(flipped(data, bit if bit >= 0 else 8 * len(data) - 1))
    result = update(env=release.env())
    assert result.stdout == b"update: " + line + b", refusing it\n"
    assert result.returncode == 1
    assert release.tree() == release.before
    assert not (release.root / "system" / "download").exists()


def test_a_second_signature_that_verifies_after_one_that_does_not_is_accepted(tmp_path, serve):
    release = SmallRelease(tmp_path, seeds=(OTHER_SEED, TEST_SEED))
    assert len((release.root / "system" / "fetched" / "manifest.sig").read_bytes()) == 128
    server = serve(release.www)
    release.point_at(server.port)
    assert_done(release, update(env=release.env()), SMALL_PLAN,
                b"2 files downloaded and checked\n")


def test_a_release_signed_only_by_an_untrusted_key_is_refused(tmp_path):
    release = SmallRelease(tmp_path, seeds=(OTHER_SEED,))
    result = update(env=release.env())
    assert result.stdout == (b"update: fetched manifest: no signature matches a trusted update "
                             b"key, refusing it\n")


def test_an_older_release_is_refused(tmp_path):
    release = dict(SmallRelease.RELEASE, **{"/system/version.txt": b"0.9.0\n"})
    small = SmallRelease(tmp_path, release=release)
    result = update(env=small.env())
    assert result.stdout == b"update: fetched version: older than the installed one\n"
    assert result.returncode == 1
