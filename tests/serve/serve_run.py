# SPDX-License-Identifier: MIT
"""Runs `zentor-host serve` for a test: its address and token from what it
prints, raw HTTP requests (any Host and Origin), its summary at the end."""
import http.client
import json
import os
import re
import signal
import subprocess
import tempfile
import time



class Checks:
    """Checks that go on after one fails, each said as it is made; the
    test's exit status at the end."""

    def __init__(self):
        self.made = []
        self.failures = []

    def __call__(self, cond, what):
        self.made.append(what)
        print(("ok    " if cond else "FAIL  ") + what, flush=True)
        if not cond:
            self.failures.append(what)

    def verdict(self):
        print("%d passed, %d failed" % (len(self.made) - len(self.failures), len(self.failures)))
        return 1 if self.failures else 0


class Serve:
    def __init__(self, host_binary, args, allow_writes=True, history=True):
        self.dir = tempfile.mkdtemp(prefix="serve-test-")
        self.history_file = os.path.join(self.dir, "history.txt") if history else None
        cmd = [host_binary, "serve", *args, "--listen", "127.0.0.1:0"]
        if allow_writes:
            cmd.append("--allow-writes")
        if history:
            cmd += ["--vplc-history", self.history_file]
        self.out_path = os.path.join(self.dir, "stdout.txt")
        self.err_path = os.path.join(self.dir, "stderr.txt")
        self.proc = subprocess.Popen(cmd, stdout=open(self.out_path, "w"), stderr=open(self.err_path, "w"))
        self.port = None
        self.token = None
        deadline = time.time() + 20
        while time.time() < deadline and self.port is None:
            if self.proc.poll() is not None:
                raise RuntimeError("serve ended at once: " + self.stderr())
            m = re.search(r"the page is at http://127\.0\.0\.1:(\d+)/", self.stdout())
            if m:
                self.port = int(m.group(1))
            time.sleep(0.05)
        if self.port is None:
            raise RuntimeError("serve printed no address: " + self.stdout() + self.stderr())
        if allow_writes:
            m = re.search(r"writes allowed with the token ([0-9a-f]{32})", self.stdout())
            self.token = m.group(1) if m else None
        self.base = "http://127.0.0.1:%d" % self.port

    def stdout(self):
        return open(self.out_path).read()

    def stderr(self):
        return open(self.err_path).read()

    def request(self, method, path, body=None, headers=None, host=None, timeout=10):
        """One request on a connection of its own; (status, headers, body bytes)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        conn.putheader("Host", host if host is not None else "127.0.0.1:%d" % self.port)
        data = body.encode() if isinstance(body, str) else body
        for k, v in (headers or {}).items():
            conn.putheader(k, v)
        if data is not None:
            conn.putheader("Content-Length", str(len(data)))
        conn.endheaders(data)
        res = conn.getresponse()
        out = (res.status, dict(res.getheaders()), res.read())
        conn.close()
        return out

    def snapshot(self):
        status, _, body = self.request("GET", "/api/snapshot")
        assert status == 200, status
        return json.loads(body)

    def wait_for(self, what, test, seconds=20):
        deadline = time.time() + seconds
        while time.time() < deadline:
            snap = self.snapshot()
            # Until the loop's first pass is published the snapshot is "{}".
            if snap and test(snap):
                return snap
            time.sleep(0.1)
        raise AssertionError("waited %d s for %s; last snapshot: %s" % (seconds, what, json.dumps(snap)[:2000]))

    def write(self, variable, value, token=None, origin=None, content_type="application/json", host=None):
        headers = {"Content-Type": content_type}
        if token:
            headers["X-Zentor-Token"] = token
        if origin:
            headers["Origin"] = origin
        return self.request("POST", "/api/write", json.dumps({"variable": variable, "value": value}),
                            headers, host=host)

    def stop(self):
        """SIGTERM, as Ctrl-C would; the exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise

    def frames(self):
        """Frames sent, from the summary."""
        m = re.search(r"summary: (\d+) frames sent", self.stderr())
        return int(m.group(1)) if m else None

    def history_writes(self):
        """The virtual PLC's memory changes made by writes: (address, after) pairs."""
        changes = []
        for line in open(self.history_file):
            parts = line.split()
            if parts and parts[0] == "change" and parts[3] == "write":
                changes.append((parts[4], parts[6]))
        return changes
