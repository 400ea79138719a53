#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""serve under twenty browsers' event streams against serve with none: the
line's frames (from the summary of equal runs) stay within a few per cent,
every client gets snapshots, clients that go away cost nothing, and the
resident memory stays flat (sampled once a second). Prints the figures.

SERVE_LOAD_SECONDS (default 60) is the length of each run."""
import argparse
import http.client
import os
import sys
import threading
import time

from serve_run import Serve, Checks

CLIENTS = 20
FRAMES_WITHIN = 0.05   # the line's frames with clients, against without
RSS_GROWTH_KB = 4096   # from the first fifth of the run to its end


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Client(threading.Thread):
    """An EventSource, reduced: reads the stream and counts snapshots."""

    def __init__(self, port, stop):
        super().__init__(daemon=True)
        self.port, self.stop_at, self.events, self.error = port, stop, 0, None

    def run(self):
        try:
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            conn.request("GET", "/events", headers={"Accept": "text/event-stream"})
            res = conn.getresponse()
            if res.status != 200:
                self.error = "status %d" % res.status
                return
            while not self.stop_at.is_set():
                line = res.fp.readline()
                if not line:
                    self.error = "the stream ended"
                    return
                if line.startswith(b"data: "):
                    self.events += 1
            conn.close()
        except Exception as e:  # noqa: BLE001 - reported as the client's failure
            self.error = repr(e)


def run(host, seconds, clients):
    s = Serve(host, ["D0", "D100", "D200:4", "M0:8", "--vplc-animate", "--duration", str(seconds)],
              allow_writes=False, history=False)
    stop = threading.Event()
    started = []
    gone = 0
    samples = []
    t0 = time.time()
    if clients:
        started = [Client(s.port, stop) for _ in range(clients)]
        for c in started:
            c.start()
    # Halfway, a quarter of the clients go away without a word and as many
    # new ones come.
    churned = False
    while s.proc.poll() is None:
        elapsed = time.time() - t0
        try:
            samples.append((elapsed, rss_kb(s.proc.pid)))
        except OSError:
            break
        if clients and not churned and elapsed > seconds / 2:
            churned = True
            leaving = started[: clients // 4]
            for c in leaving:
                c.stop_at = threading.Event()
                c.stop_at.set()
                gone += 1
            fresh = [Client(s.port, stop) for _ in leaving]
            for c in fresh:
                c.start()
            started += fresh
        time.sleep(1)
    stop.set()
    rc = s.stop()
    return s, rc, started, samples, gone


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    host = ap.parse_args().host
    seconds = float(os.environ.get("SERVE_LOAD_SECONDS", "60"))

    quiet, rc0, _, quiet_rss, _ = run(host, seconds, 0)
    busy, rc1, clients, busy_rss, gone = run(host, seconds, CLIENTS)
    check = Checks()

    f0, f1 = quiet.frames(), busy.frames()
    check(rc0 == 0 and rc1 == 0, "both runs end with 0 (%d, %d)" % (rc0, rc1))
    check(f0 and f1, "both runs print their frames (%s, %s)" % (f0, f1))
    if f0 and f1:
        change = (f1 - f0) / f0
        print("figures: %d s each; frames without clients %d (%.1f/s), with %d clients %d (%.1f/s): %+.2f %%"
              % (seconds, f0, f0 / seconds, CLIENTS, f1, f1 / seconds, 100 * change))
        check(abs(change) <= FRAMES_WITHIN, "the line's frames with clients within %d %% of without"
              % (100 * FRAMES_WITHIN))
    errors = [c.error for c in clients if c.error and not c.stop_at.is_set()]
    events = sorted(c.events for c in clients)
    print("figures: %d clients, %d went away halfway; snapshots each: min %d, median %d, max %d"
          % (len(clients), gone, events[0], events[len(events) // 2], events[-1]))
    check(not errors, "no client's stream failed: %s" % errors[:3])
    check(events[0] > 0, "every client got snapshots")
    for name, samples in (("without clients", quiet_rss), ("with clients", busy_rss)):
        early = [kb for t, kb in samples if t >= seconds / 5][:3]
        late = [kb for t, kb in samples][-3:]
        if not early or not late:
            check(False, "RSS sampled %s" % name)
            continue
        growth = max(late) - min(early)
        print("figures: RSS %s: %d kB at %.0f s, %d kB at the end, %d kB at most (%d samples)"
              % (name, min(early), seconds / 5, max(late), max(kb for _, kb in samples), len(samples)))
        check(growth <= RSS_GROWTH_KB, "RSS %s flat: %+d kB from %.0f s to the end" % (name, growth, seconds / 5))
    return check.verdict()


if __name__ == "__main__":
    sys.exit(main())
