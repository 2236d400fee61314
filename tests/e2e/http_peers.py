"""HTTP servers on 127.0.0.1 for the updater's end-to-end tests, each started and stopped
by the test: Python's http.server and nginx serving a directory (real peers), and a raw
socket server that answers each connection with scripted bytes (what real servers rarely
send). Ports are chosen by the OS; every wait has a deadline."""

import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

PYTHON3 = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable
START_SECONDS = 10


def wait_for_port(port, process, what):
    """Waits until something accepts connections on 127.0.0.1:port."""
    deadline = time.monotonic() + START_SECONDS
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"{what} ended at start: {process.stderr.read()!r}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.01)
    raise RuntimeError(f"{what} did not listen on port {port} within {START_SECONDS} s")


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=START_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class PythonHttpServer:
    """`python3 -m http.server` serving `directory` on a port the OS picks."""

    name = "python"

    def __init__(self, directory):
        self.process = subprocess.Popen(
            [PYTHON3, "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
             str(directory), "0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self._first_line()
        self.port = int(re.search(rb"port (\d+)", line).group(1))
        wait_for_port(self.port, self.process, "http.server")

    def _first_line(self):
        # The one line it prints once it listens; the deadline stops a server that never does.
        timer = threading.Timer(START_SECONDS, self.process.kill)
        timer.start()
        try:
            line = self.process.stdout.readline()
        finally:
            timer.cancel()
        if not line:
            raise RuntimeError(f"http.server did not start: {self.process.stderr.read()!r}")
        return line

    def stop(self):
        stop(self.process)
        for stream in (self.process.stdout, self.process.stderr):
            stream.close()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


NGINX_CONFIG = """
daemon off;
master_process on;
worker_processes 1;
{user}
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {prefix}/body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    types {{ }}
    default_type application/octet-stream;
    sendfile on;
    server {{
        listen 127.0.0.1:{port};
        root {root};
    }}
}}
"""


def nginx_problem():
    """Why nginx cannot run here, or None."""
    if shutil.which("nginx") is None and not Path("/usr/sbin/nginx").exists():
        return "nginx is not installed (Debian package nginx-light)"
    return None


class NginxServer:
    """nginx with a configuration of its own in `prefix`, serving `directory`."""

    name = "nginx"

    def __init__(self, directory, prefix):
        prefix = Path(prefix)
        prefix.mkdir(parents=True, exist_ok=True)
        # As root the workers would switch to an unprivileged user that cannot read the
        # test's private directories; they stay root, on 127.0.0.1 only.
        user = "user root;" if os.geteuid() == 0 else ""
        for attempt in range(3):
            self.port = free_port()
            config = prefix / "nginx.conf"
            config.write_text(NGINX_CONFIG.format(prefix=prefix, port=self.port, root=directory,
                                                  user=user))
            nginx = shutil.which("nginx") or "/usr/sbin/nginx"
            self.process = subprocess.Popen([nginx, "-p", str(prefix), "-c", str(config)],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                wait_for_port(self.port, self.process, "nginx")
                return
            except RuntimeError:
                stop(self.process)
                if attempt == 2:
                    raise RuntimeError((prefix / "error.log").read_text())

    def stop(self):
        stop(self.process)
        self.process.stderr.close()


class RawServer:
    """Answers connections on a port the OS picks, each with the next of `answers`: bytes to
    send, then `close` (the default) or `stall` (keep the connection open until stop); or a
    function given the connection and the stop event, which sends what it likes (a drip, an
    endless body) and returns when the peer has gone or the server stops.
    It serves at most len(answers) connections, and records each request it read."""

    def __init__(self, answers):
        self.answers = list(answers)
        self.requests = []
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.stopping = threading.Event()
        self.stalled = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _read_request(self, connection):
        request = b""
        connection.settimeout(10)
        while b"\r\n\r\n" not in request:
            piece = connection.recv(65536)
            if not piece:
                break
            request += piece
        return request

    def _serve(self):
        for answer in self.answers:
            connection = None
            while connection is None and not self.stopping.is_set():
                try:
                    connection, _ = self.listener.accept()
                except socket.timeout:
                    continue
            if connection is None:
                return
            data, ending = answer if isinstance(answer, tuple) else (answer, "close")
            try:
                self.requests.append(self._read_request(connection))
                if callable(data):
                    data(connection, self.stopping)
                else:
                    connection.sendall(data)
            except OSError:
                pass
            if ending == "stall":
                self.stalled.append(connection)
            else:
                connection.close()

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=START_SECONDS)
        for connection in self.stalled:
            connection.close()
        self.listener.close()
