#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""serve's page writes on a bad line: a write the PLC takes without a word
(noack), and one whose answer comes later than every retry waits (a
station that holds its answers 2 s): the page never shows such a write
"confirmed", at no moment; it shows "outcome unknown" (or "failed") and
then what a read of the register found."""
import argparse
import sys
import time

from serve_run import Serve, Checks

check = Checks()


def watch_writes(s, count, seconds=20):
    """Every state each of the first `count` writes showed, snapshot by
    snapshot, until each has left "pending" and the unknown ones have a
    read-back; the last snapshot's writes."""
    seen = [set() for _ in range(count)]
    deadline = time.time() + seconds
    writes = []
    while time.time() < deadline:
        writes = s.snapshot()["writes"][:count]
        for i, w in enumerate(writes):
            seen[i].add(w["state"])
        if len(writes) == count and all(w["state"] != "pending" and (w["state"] != "unknown" or w["readBack"])
                                        for w in writes):
            break
        time.sleep(0.02)
    return seen, writes


def case(host, what, args, variables, written_to, expect_stored):
    s = Serve(host, args)
    try:
        s.wait_for("a first pass", lambda snap: snap["passes"] >= 1)
        for variable, value in variables:
            code, _, body = s.write(variable, value, s.token, s.base)
            check(code == 202, "%s: the write of %s is taken (%d %s)" % (what, variable, code, body[:100]))
        seen, writes = watch_writes(s, len(variables))
        for (variable, _), states, w in zip(variables, seen, writes):
            check("confirmed" not in states, "%s: %s never shown confirmed (states %s, %s)"
                  % (what, variable, sorted(states), w["text"]))
            check(w["state"] in ("unknown", "failed"), "%s: %s ends unknown or failed: %s" % (what, variable, w))
            if w["state"] == "unknown":
                check("read back" in w["readBack"], "%s: %s is read back: %s" % (what, variable, w["readBack"]))
    finally:
        s.stop()
    if expect_stored:
        stored = [after for address, after in s.history_writes() if address == written_to]
        check(stored != [], "%s: the PLC did take the write (%s)" % (what, stored))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    host = ap.parse_args().host

    # Every write taken, none acknowledged; reads answered.
    case(host, "noack", ["D0", "D100", "--vplc-animate", "--vplc-faults", "noack", "--vplc-fault-rate", "1",
                         "--timeout", "150", "--retries", "1"],
         [("D100", "4660")], "1CC8", True)
    # Station 2 answers everything 2 s late, past the time-out and the retry.
    case(host, "late past every retry", ["1:D0", "2:D100", "--vplc-stations", "1,2", "--vplc-animate",
                                         "--vplc-fault-rate", "2:1", "--vplc-faults", "2:delay",
                                         "--vplc-delay-ms", "2000", "--timeout", "150", "--retries", "1"],
         [("2:D100", "4660")], None, False)

    return check.verdict()


if __name__ == "__main__":
    sys.exit(main())
