#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""serve's answers to bad requests: each refused with its status and a
reason, and no write reaching the virtual PLC (its memory history shows
none); then a good write confirmed and read back, the one write it shows.
A second serve on the port in use refused before it touches the line; a
project file's units and scaling in the snapshot; what the line did on a
line of several stations, one of them silent, in the watch's words."""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

from serve_run import Serve, Checks

check = Checks()


def refused(res, status, words):
    code, _, body = res
    try:
        error = json.loads(body).get("error", "")
    except ValueError:
        error = ""
    return code == status and words in error, "%d %s" % (code, error or body[:200])


def units(host):
    """The same counting register twice, raw and scaled with a unit: the
    unit apart from the value, the trend's number the scaled value."""
    project = os.path.join(tempfile.mkdtemp(prefix="serve-units-"), "project.txt")
    with open(project, "w") as f:
        f.write("raw   D0\n"
                "temp  D0:s16 scale=0.5 offset=10 unit=degC\n"
                "many  D10:2 unit=bar\n")
    s = Serve(host, ["--project", project, "--vplc-animate", "--vplc-set", "D10=7", "--vplc-set", "D11=8"],
              allow_writes=False, history=False)
    try:
        snap = s.wait_for("the counter past 4, fresh", lambda snap: all(r["fresh"] for r in snap["rows"])
                          and snap["rows"][0]["number"] > 4)
        raw, temp, many = snap["rows"]
        check(raw["unit"] == "" and temp["unit"] == "degC" and many["unit"] == "bar",
              "each row carries its unit: %r %r %r" % (raw["unit"], temp["unit"], many["unit"]))
        check(temp["number"] == raw["number"] * 0.5 + 10,
              "the trend's number is the scaled value: raw %s, temp %s" % (raw["number"], temp["number"]))
        check(re.fullmatch(r"-?\d+\.\d", temp["value"]) is not None and float(temp["value"]) == temp["number"],
              "the scaled value is shown with its places and without the unit (the page adds it): %r"
              % temp["value"])
        check(many["value"] == "7 8", "several values shown once, the unit apart: %r" % many["value"])
    finally:
        s.stop()


def stations(host):
    """Station 3 is not on the line: the line panel names it as the watch
    does, and station 1 goes on answering."""
    s = Serve(host, ["1:D0", "3:D0", "--vplc-stations", "1,2", "--vplc-animate", "--timeout", "100",
                     "--retries", "1"], allow_writes=False, history=False)
    words = r"station 3 gave no answer to any of its \d+ frames: is it on the line, and is 3 its number\?"
    try:
        snap = s.wait_for("station 3 named on the line panel",
                          lambda snap: re.search(words, snap["line"]["diagnosis"]) is not None)
        check("station 1 answered every frame" in snap["line"]["diagnosis"],
              "the line panel says station 1 answered: %s" % snap["line"]["diagnosis"])
        one, three = snap["rows"]
        check(not three["fresh"] and three["reason"] != "" and one["address"] != three["address"],
              "station 3's row is stale with its reason: %s" % three)
        s.wait_for("station 1 fresh", lambda snap: snap["rows"][0]["fresh"])
    finally:
        s.stop()
    check(re.search("what the line did: " + words, s.stderr()) is not None,
          "serve's own words at the end are the same: %s" % s.stderr().strip()[-300:])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    host = ap.parse_args().host

    s = Serve(host, ["D0", "D100", "M5", "D200:f32", "--vplc-animate"])
    try:
        check(s.token is not None, "the token is printed at start")
        s.wait_for("a first pass", lambda snap: snap["passes"] >= 1)
        origin = s.base
        big = json.dumps({"variable": "D100", "value": "1" * 5000})
        cases = [
            ("unknown variable", s.write("D999", "1", s.token, origin), 404, "not a variable"),
            ("not a number", s.write("D100", "abc", s.token, origin), 400, "abc"),
            ("out of range for u16", s.write("D100", "70000", s.token, origin), 400, "70000"),
            ("no value", s.write("D100", "", s.token, origin), 400, "missing"),
            ("more values than the variable", s.write("D100", "1,2", s.token, origin), 400, "holds 1"),
            ("a bit set to 2", s.write("M5", "2", s.token, origin), 400, "2"),
            ("an f32 that is no number", s.write("D200:f32", "nan?", s.token, origin), 400, "f32"),
            ("no token", s.write("D100", "1"), 401, "token is missing"),
            ("wrong token", s.write("D100", "1", "0" * 32, origin), 403, "token is wrong"),
            ("the token cut short", s.write("D100", "1", s.token[:-1], origin), 403, "token is wrong"),
            ("another origin", s.write("D100", "1", s.token, "http://evil.example"), 403, "another site"),
            ("origin null", s.write("D100", "1", s.token, "null"), 403, "another site"),
            ("another port's origin", s.write("D100", "1", s.token, "http://127.0.0.1:1"), 403, "another site"),
            ("a rebound host name", s.write("D100", "1", s.token, host="evil.example:%d" % s.port), 403,
             "not this server's address"),
            ("form content", s.write("D100", "1", s.token, origin, content_type="application/x-www-form-urlencoded"),
             415, "application/json"),
            ("a body that is no JSON", s.request("POST", "/api/write", "variable=D100&value=1",
                                                 {"Content-Type": "application/json", "X-Zentor-Token": s.token}),
             400, "variable"),
            ("a value that is a number, not text", s.request("POST", "/api/write", '{"variable":"D100","value":1}',
                                                             {"Content-Type": "application/json",
                                                              "X-Zentor-Token": s.token}), 400, "variable"),
            ("an oversized body", s.request("POST", "/api/write", big, {"Content-Type": "application/json",
                                                                        "X-Zentor-Token": s.token}),
             413, "larger than"),
            ("the event stream from another site", s.request("GET", "/events", None,
                                                              {"Origin": "http://evil.example"}), 403, "another site"),
            ("the page under a rebound name", s.request("GET", "/", None, None, host="evil.example"), 403,
             "not this server's address"),
            ("the snapshot under a rebound name", s.request("GET", "/api/snapshot", None, None,
                                                            host="attacker.example:%d" % s.port), 403,
             "not this server's address"),
        ]
        for what, res, status, words in cases:
            ok, said = refused(res, status, words)
            check(ok, "%s: %d expected, got %s" % (what, status, said))
        snap = s.snapshot()
        check(snap["writes"] == [], "no refused write is on the page's list of writes")
        check("refused POST /api/write (403): the request comes from another site" in s.stderr(),
              "a refusal is logged")

        # The page's own origin, and a client without one (curl), are taken.
        # A second serve on the same port is refused, not let share it, and
        # before its virtual PLC starts or its line is opened: no capture, no
        # PLC history, no frame.
        spare = tempfile.mkdtemp(prefix="serve-second-")
        capture = os.path.join(spare, "capture.txt")
        history = os.path.join(spare, "history.txt")
        second = subprocess.run([host, "serve", "D0", "--listen", "127.0.0.1:%d" % s.port, "--duration", "1",
                                 "--capture", capture, "--vplc-history", history],
                                capture_output=True, text=True, timeout=30)
        check(second.returncode == 3 and "cannot listen on 127.0.0.1:%d" % s.port in second.stderr,
              "a second serve on the port is refused: %d %s" % (second.returncode, second.stderr.strip()[-200:]))
        check(not os.path.exists(capture) and not os.path.exists(history) and "summary:" not in second.stderr
              and "virtual PLC" not in second.stderr,
              "the refused serve opened no line: no capture, no PLC history, no summary (%s; %s)"
              % (os.listdir(spare), second.stderr.strip()[-200:]))

        code, _, body = s.write("D100", "4660", s.token, origin)
        check(code == 202 and json.loads(body)["state"] == "pending", "a good write is taken: %d %s" % (code, body))
        snap = s.wait_for("the write confirmed and read back",
                          lambda snap: snap["writes"] and snap["writes"][0]["state"] == "confirmed"
                          and "holds the value written" in snap["writes"][0]["readBack"])
        row = [r for r in snap["rows"] if r["address"] == "D100"][0]
        check(row["value"].startswith("4660") and row["fresh"], "the table shows it: %s" % row)
        code, _, _ = s.write("d100", "4661", s.token)
        check(code == 202, "a write with no Origin (not a browser) and the address in lower case is taken")
        s.wait_for("the second write confirmed", lambda snap: len(snap["writes"]) == 2
                   and snap["writes"][1]["state"] == "confirmed")
    finally:
        rc = s.stop()
    check(rc == 0, "serve ends with 0 at SIGTERM (got %d)" % rc)
    writes = s.history_writes()
    check(writes == [("1CC8", "3412"), ("1CC8", "3512")],
          "the PLC's memory saw only the two good writes: %s" % writes)

    off = Serve(host, ["D100"], allow_writes=False)
    try:
        off.wait_for("a first pass", lambda snap: snap["passes"] >= 1)
        check("writes are off" in off.stdout(), "serve says writes are off")
        ok, said = refused(off.write("D100", "1", "0" * 32, off.base), 403, "writes are off")
        check(ok, "writes off: 403, got %s" % said)
        check(off.snapshot()["writesAllowed"] is False, "the page is told writes are off")
    finally:
        off.stop()
    check(off.history_writes() == [], "no write reached the PLC with writes off")

    units(host)
    stations(host)

    return check.verdict()


if __name__ == "__main__":
    sys.exit(main())
