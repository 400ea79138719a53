#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""serve across an unplugged adapter, as watch outlives one: the built-in
PLC is pulled out 2 s in and put back 2 s later. Meanwhile every value is
stale because the line was lost, the line panel says so and a write is
refused with nothing written; once the line is back the gap is on the page
from when to when, D0 counts on fresh, the trend history breaks at the gap,
and serve ends with 0."""
import argparse
import json
import sys

from serve_run import Serve, Checks

check = Checks()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    host = ap.parse_args().host

    s = Serve(host, ["D0", "D100", "--vplc-animate", "--vplc-unplug-at", "2:2"])
    try:
        before = s.wait_for("D0 fresh", lambda snap: snap["passes"] >= 1 and snap["rows"][0]["fresh"])
        down = s.wait_for("the line lost", lambda snap: snap["line"]["lost"], 10)
        check(all(not r["fresh"] and r["reason"] == "the line was lost" and r["number"] is None
                  for r in down["rows"]),
              "every value is stale because the line was lost: %s" % down["rows"])
        check(down["line"]["note"].startswith("line lost: ") and "opening" in down["line"]["note"],
              "the line panel says the line was lost and is being opened again: %s" % down["line"]["note"])
        gaps = down["line"]["gaps"]
        check(len(gaps) == 1 and gaps[0]["to"] is None and gaps[0]["from"] >= before["time"]
              and gaps[0]["reason"] != "", "the gap is open on the page: %s" % gaps)
        code, _, body = s.write("D100", "77", s.token, s.base)
        check(code == 503 and b"the line was lost" in body, "a write while the line is lost is refused: %d %s"
              % (code, body))

        back = s.wait_for("the line back and D0 fresh", lambda snap: not snap["line"]["lost"]
                          and snap["rows"][0]["fresh"], 15)
        gap = back["line"]["gaps"][0] if back["line"]["gaps"] else {}
        length = (gap.get("to") or 0) - gap.get("from", 0)
        check(len(back["line"]["gaps"]) == 1 and 1000 <= length <= 8000,
              "the gap is closed, from when to when (%d ms): %s" % (length, back["line"]["gaps"]))
        check(back["line"]["note"].startswith("line back after "), "the line panel says it is back: %s"
              % back["line"]["note"])
        check(back["rows"][0]["number"] > before["rows"][0]["number"],
              "D0 counts on after the gap (%s before, %s after)" % (before["rows"][0]["number"],
                                                                   back["rows"][0]["number"]))
        status, _, body = s.request("GET", "/api/history")
        points = json.loads(body) if status == 200 else []
        inside = [p for p in points if gap.get("from", 0) <= p[0] <= (gap.get("to") or 0)]
        check(bool(inside) and all(v is None for p in inside for v in p[1:]),
              "the trend history has no values inside the gap, a break in the line: %s" % inside)
        check(any(p[0] > (gap.get("to") or 0) and p[1] is not None for p in points)
              and any(p[0] < gap.get("from", 0) and p[1] is not None for p in points),
              "and values before and after it")
    finally:
        rc = s.stop()
    check(rc == 0, "serve ends with 0 at SIGTERM (got %d)" % rc)
    err = s.stderr()
    check("line lost: " in err and "line back after " in err, "serve says the loss and the return on stderr")
    check("unplugs 1 plugs 1" in err, "the virtual PLC was unplugged and plugged once: %s" % err.strip()[-200:])
    check(s.history_writes() == [], "the write refused meanwhile never reached the PLC: %s" % s.history_writes())

    return check.verdict()


if __name__ == "__main__":
    sys.exit(main())
