#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the figures of one scripts/bench.sh run side by side, with the goals.

usage: summarize.py RESULTS_DIR N_INSTR N_REBUILD

Instructions are callgrind's inclusive counts of the entry points a job calls,
read from annotations made with --threshold=100 (every function listed),
collected only inside the measured repetitions and divided by their number.
"""
import json
import re
import sys
from pathlib import Path

out = Path(sys.argv[1])
n_instr = int(sys.argv[2])
n_rebuild = int(sys.argv[3])

LINE = re.compile(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*?)(?: \[(.*)\])?\s*$")


def load(name):
    data = json.loads((out / name).read_text())
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        runs[b["run_name"] if "run_name" in b else b["name"]] = b
    return data["context"], runs


def ns(b):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return b["real_time"] * scale


def median(runs, name):
    for key in (name + "_median", name):
        if key in runs:
            return runs[key]
    raise KeyError(name)


def one(runs, prefix):
    keys = [k for k in runs if k.startswith(prefix)]
    if len(keys) != 1:
        raise KeyError(prefix)
    return runs[keys[0]]


def runs_counted(name):
    """Calls collected: the measured ones, and for a count collected by the
    function itself the warm-up's too."""
    log = (out / f"callgrind.{name}.log").read_text()
    m = re.search(r"transactions (\d+) warmup (\d+) failures (\d+)", log)
    if not m or m.group(3) != "0":
        raise SystemExit(f"callgrind.{name}: the measured program reported failures:\n{log}")
    return int(m.group(1)), int(m.group(2))


def callgrind(name, self_counts=False):
    """{(function, object): inclusive (or self) instructions} and the total."""
    runs_counted(name)
    fns, total = {}, None
    suffix = "self.txt" if self_counts else "txt"
    for line in (out / f"callgrind.{name}.{suffix}").read_text().splitlines():
        m = LINE.match(line)
        if not m:
            continue
        count = int(m.group(1).replace(",", ""))
        where, obj = m.group(2), m.group(3) or ""
        if where == "PROGRAM TOTALS":
            total = count
            continue
        function = where.split(":", 1)[1] if ":" in where else where
        fns[(function, Path(obj).name)] = fns.get((function, Path(obj).name), 0) + count
    return fns, total


def entry(fns, function, obj=None):
    hits = [v for (f, o), v in fns.items() if f == function and (obj is None or o == obj)]
    if len(hits) != 1:
        raise SystemExit(f"{function} found {len(hits)} times in a callgrind annotation")
    return hits[0]


def per_job(name, functions, n=None):
    """Per measured repetition (their number from the program's own line)."""
    fns, _ = callgrind(name)
    return sum(entry(fns, f, "zentor_txn_instr") for f in functions) / (n or runs_counted(name)[0])


TRANSACTION = ("ComCommunication", "DataCom")
rows = []


def goal(what, figure, ok, met="met"):
    rows.append((what, figure, met if ok else "NOT MET"))


print((out / "machine.txt").read_text().strip())
ctx, lib = load("library.json")
_, peer_runs = load("peer.json")
_, e2e = load("e2e.json")
print(f"Google Benchmark on {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz; "
      f"library build type reported by libbenchmark: {ctx.get('library_build_type')}")
print()

# --- 1. The read as a user pays for it ---------------------------------------
allocs = {}
for line in (out / "allocations.txt").read_text().splitlines():
    f = line.split()
    allocs[f[0]] = float(f[4])
goal("no allocation per steady-state transaction (10-block read, bits, whole job)",
     ", ".join(f"{k} {allocs[k]:.2f}" for k in ("d16", "m16", "d16job")),
     all(allocs[k] == 0 for k in ("d16", "m16", "d16job")))

ir = {
    "d16": per_job("d16", TRANSACTION, n_instr),
    "d16long": per_job("d16long", TRANSACTION, n_instr),
    "m16": per_job("m16", TRANSACTION, n_instr),
    "w1": per_job("w1", ("AddListWriteVar",) + TRANSACTION, n_instr),
    "getd16": per_job("getd16", ("GetRegisterData",), n_instr),
}
job_fns, _ = callgrind("d16job")
job_parts = {f: entry(job_fns, f, "zentor_txn_instr") / n_instr for f in TRANSACTION + ("GetRegisterData",)}
ir["d16job"] = sum(job_parts.values())

# The peer, in full: its call's inclusive count less the line's functions it
# calls (the in-memory line's own read, write and select; on the socketpair,
# libc's system-call wrappers).
peer_fns, _ = callgrind("peer")
peer_total = entry(peer_fns, "modbus_read_registers") / n_instr
peer_line = {f: entry(peer_fns, f, "zentor_bench_peer") / n_instr for f in ("read", "write", "select")}
peer_ir = peer_total - sum(peer_line.values())
sp_fns, _ = callgrind("modbus")
sp_calls = sum(runs_counted("modbus"))  # collected by the call itself: warm-up included
sp_total = entry(sp_fns, "modbus_read_registers") / sp_calls
sp_wrappers = {f: entry(sp_fns, f, "libc.so.6") / sp_calls for f in ("read", "write", "select")}
sp_ir = sp_total - sum(sp_wrappers.values())
# Every function collected, by its own (self) count: libmodbus's code, and
# the libc functions run (the line's read calls memcpy too).
peer_self, _ = callgrind("peer", self_counts=True)
libmodbus_self = sum(v for (f, o), v in peer_self.items() if o.startswith("libmodbus")) / n_instr
libc_seen = sorted(((v / n_instr, f) for (f, o), v in peer_self.items() if o == "libc.so.6"), reverse=True)

peer_ns = ns(median(peer_runs, "BM_Modbus_Read16_MemoryLine"))
line_ns = ns(median(peer_runs, "BM_MemoryLine_Only"))

print("1. One 16-register read: instructions (callgrind, library code only) and time per job")
print(f"   {'job':58s} {'instructions':>12s} {'ns':>8s} {'allocations':>12s}")
for label, key, bname in [
    ("read 16 D registers: ComCommunication + DataCom", "d16", "BM_Driver_ReadD16/10"),
    ("  + GetRegisterData of the 16 values (the whole job)", "d16job", "BM_Driver_ReadD16Job"),
    ("read 16 D registers, 1000-block read list", "d16long", "BM_Driver_ReadD16/1000"),
    ("read 16 bytes of M bits", "m16", "BM_Driver_ReadM16Bytes"),
    ("write 1 D register (incl. AddListWriteVar)", "w1", "BM_Driver_WriteD1"),
]:
    a = f"{allocs[key]:12.2f}" if key in allocs else f"{'':12s}"
    print(f"   {label:58s} {ir[key]:12.0f} {ns(median(lib, bname)):8.0f} {a}")
print(f"   {'  the whole job by entry point':58s} " + ", ".join(f"{f} {v:.0f}" for f, v in job_parts.items()))
print(f"   {'GetRegisterData of 16 D registers alone':58s} {ir['getd16']:12.0f}")
print(f"   {'libmodbus modbus_read_registers, 16 registers':58s} {peer_ir:12.0f} {peer_ns:8.0f} {allocs['modbus']:12.2f}")
print(f"     instructions: its call in full ({peer_total:.0f}) less the in-memory line's read, write, select "
      f"({', '.join(f'{v:.0f}' for v in peer_line.values())});")
print(f"     on a socketpair the same call counts {sp_total:.0f}, less libc's read, write, select wrappers "
      f"({', '.join(f'{v:.0f}' for v in sp_wrappers.values())}): {sp_ir:.0f}")
print(f"     of those {peer_ir:.0f}, libmodbus's own code {libmodbus_self:.0f} (self counts), libc "
      f"{peer_ir - libmodbus_self:.0f}; libc functions run: " + ", ".join(f"{f} {v:.0f}" for v, f in libc_seen) +
      " (the memcpy is the line's read)")
print(f"     time: measured directly on the in-memory line (median of 3); the line's calls alone take "
      f"{line_ns:.0f} ns and are not taken off")
print(f"   {'  with the socketpair system calls':58s} {'':12s} {ns(median(lib, 'BM_Modbus_Read16_Socketpair')):8.0f}")
print(f"   {'  those system calls alone':58s} {'':12s} {ns(median(lib, 'BM_SocketpairIo_Only')):8.0f}")
goal("1. whole read job <= 0.8 x peer's instructions",
     f"{ir['d16job']:.0f} vs {peer_ir:.0f}: {ir['d16job'] / peer_ir:.3f}x "
     f"(time {ns(median(lib, 'BM_Driver_ReadD16Job')):.0f} vs {peer_ns:.0f} ns)", ir["d16job"] <= 0.8 * peer_ir)
goal("1. polling transaction <= 0.8 x peer's instructions",
     f"{ir['d16']:.0f} vs {peer_ir:.0f}: {ir['d16'] / peer_ir:.3f}x "
     f"(time {ns(median(lib, 'BM_Driver_ReadD16/10')):.0f} vs {peer_ns:.0f} ns)", ir["d16"] <= 0.8 * peer_ir)
goal("4. peer's instructions read in full, two lines agree",
     f"{peer_ir:.0f} (in-memory line) vs {sp_ir:.0f} (socketpair)", abs(peer_ir - sp_ir) <= 0.01 * peer_ir)
goal("4. peer's time measured directly", f"{peer_ns:.0f} ns on the in-memory line (median of 3)",
     median(peer_runs, "BM_Modbus_Read16_MemoryLine").get("aggregate_name") == "median")
print()

# --- 1b. The same on armhf ------------------------------------------------------
print("1b. The same jobs on armhf (Release cross-build under qemu-arm, every instruction logged)")
arm = {k: json.loads((out / f"arm.{k}.json").read_text()) for k in ("d16", "d16job", "modbus")}
for label, key in (("read 16 D registers: ComCommunication + DataCom", "d16"),
                   ("  + GetRegisterData of the 16 values (the whole job)", "d16job"),
                   ("libmodbus modbus_read_registers, 16 registers", "modbus")):
    parts = ", ".join(f"{f} {v:.0f}" for f, v in arm[key]["per_library"].items())
    print(f"   {label:58s} {arm[key]['per_job']:12.0f}   ({parts})")
print(f"     counted: the instructions between the program's two markers outside its own code (its loop, "
      f"and the peer's in-memory line), over {arm['d16']['jobs']} jobs; the program's own: "
      f"{arm['d16']['program_own_per_job']:.0f} / {arm['d16job']['program_own_per_job']:.0f} / "
      f"{arm['modbus']['program_own_per_job']:.0f} a job")
print("     where the whole job's go: " + ", ".join(f"{fn.split('@')[0]} {n:.0f}" for fn, _, n in
                                                   arm["d16job"]["functions"][:14]))
arm_peer = arm["modbus"]["per_job"]
goal("1b. armhf: polling transaction <= 0.7 x peer's instructions",
     f"{arm['d16']['per_job']:.0f} vs {arm_peer:.0f}: {arm['d16']['per_job'] / arm_peer:.3f}x",
     arm["d16"]["per_job"] <= 0.7 * arm_peer)
goal("1b. armhf: whole read job <= 0.8 x peer's instructions",
     f"{arm['d16job']['per_job']:.0f} vs {arm_peer:.0f}: {arm['d16job']['per_job'] / arm_peer:.3f}x",
     arm["d16job"]["per_job"] <= 0.8 * arm_peer)
print()

# --- 2. End to end ------------------------------------------------------------
print("2. End to end over a pseudo-terminal, 16 registers per transaction, no pacing")
host = one(e2e, "BM_E2E_Host_VirtualPlc_Unpaced/")
mbe = one(e2e, "BM_E2E_Modbus_Rtu_Pty/")
print(f"   {'':52s} {'tx/s':>9s} {'CPU us/tx':>10s}")
print(f"   {'host loop (tools/) vs virtual PLC':52s} {host['tx_per_s']:9.0f} {host['cpu_us_per_tx']:10.1f}")
print(f"   {'libmodbus RTU client vs libmodbus RTU server':52s} {mbe['tx_per_s']:9.0f} {mbe['cpu_us_per_tx']:10.1f}")
print("   (CPU: the whole process, both threads and their system calls)")
goal("end to end: CPU per transaction <= peer's",
     f"{host['cpu_us_per_tx']:.1f} vs {mbe['cpu_us_per_tx']:.1f} us", host["cpu_us_per_tx"] <= mbe["cpu_us_per_tx"])
print()
print("3. With line pacing: the host's polling thread (wake-ups: its voluntary context switches)")
print(f"   {'baud':>7s} {'tx/s':>8s} {'limit':>8s} {'of limit':>9s} {'wake-ups/tx':>12s} {'thread CPU us/tx':>17s} "
      f"{'process CPU us/tx':>18s}")
for baud in (9600, 115200):
    r = one(e2e, f"BM_E2E_Host_VirtualPlc_Paced/{baud}/")
    print(f"   {baud:7d} {r['tx_per_s']:8.2f} {r['line_limit_tx_per_s']:8.2f} {100 * r['of_line_limit']:8.1f}% "
          f"{r['wakeups_per_tx']:12.2f} {r['thread_cpu_us_per_tx']:17.1f} {r['cpu_us_per_tx']:18.1f}")
    if baud == 9600:
        goal("pacing at 9600: >= 95% of the line's limit", f"{100 * r['of_line_limit']:.1f}%",
             r["of_line_limit"] >= 0.95)
    else:
        goal("2. paced 115200: wake-ups of the polling thread <= 4 per frame", f"{r['wakeups_per_tx']:.2f}",
             r["wakeups_per_tx"] <= 4)
        goal("2. paced 115200: polling thread's CPU <= 0.3 ms per transaction",
             f"{r['thread_cpu_us_per_tx'] / 1000:.3f} ms", r["thread_cpu_us_per_tx"] <= 300)
        goal("2. paced 115200: >= 97% of the line's limit", f"{100 * r['of_line_limit']:.1f}%",
             r["of_line_limit"] >= 0.97)
print("   (process CPU adds the virtual PLC's thread, which sends every reply byte at its byte time)")
for baud in (9600, 115200):
    r = one(e2e, f"BM_VirtualPlc_PaceByteTimes/{baud}/")
    print(f"   virtual PLC at {baud}: byte time {r['byte_time_us']:.1f} us, gaps between reply bytes mean "
          f"{r['gap_mean_us']:.1f} us (1st pct {r['gap_p1_us']:.1f}, 99th {r['gap_p99_us']:.1f}), "
          f"{r['reads_per_reply']:.1f} reads per 74-byte reply, reply {r['reply_us'] / 1000:.2f} ms "
          f"(74 byte times {r['reply_expected_us'] / 1000:.2f} ms)")
    host = one(e2e, f"BM_E2E_Host_VirtualPlc_Paced/{baud}/")
    delivered = 1e6 / (14 * r["byte_time_us"] + r["reply_us"])
    print(f"     the line as this PLC delivered it allows {delivered:.2f} tx/s: the host polled "
          f"{100 * host['tx_per_s'] / delivered:.1f}% of that")
example = (out / "example.txt").read_text()
m = re.search(r"^line: (\d+) frames, (\d+) good", example, re.M)
threads = [l.split() for l in (out / "example-threads.txt").read_text().splitlines()] \
    if (out / "example-threads.txt").exists() else []
comm = [t for t in threads if t[2] == "started"]
if m and len(comm) == 1:
    frames = int(m.group(1))
    wake = int(comm[0][4]) / frames
    cpu = int(comm[0][8]) / frames
    print(f"   example host (examples/minimal_host.cpp) at 115200 against zentor-vplc --pace 115200: {frames} frames "
          f"({m.group(2)} good), communication thread {wake:.2f} wake-ups and {cpu:.1f} us CPU a frame")
    goal("2. example host: wake-ups <= 4 per frame, CPU <= 0.3 ms", f"{wake:.2f}, {cpu / 1000:.3f} ms",
         wake <= 4 and cpu <= 300)
else:
    print("   example host: no result (see example.txt)")
    goal("2. example host: wake-ups <= 4 per frame, CPU <= 0.3 ms", "no result", False)
print()

# --- Growth -------------------------------------------------------------------
print("4. ReCreatReadVarList, variables of mixed kinds: instructions (callgrind) and time")
rc_ir = {n: per_job(f"rebuild{n // 1000}k", ("ReCreatReadVarList",), n_rebuild) for n in (10000, 100000)}
rc_t = {n: median(lib, f"BM_ReCreatReadVarList/{n}") for n in (1000, 10000, 100000)}
for n, r in rc_t.items():
    i = f"{rc_ir[n]:14.0f} instructions ({rc_ir[n] / n:.0f} a variable)" if n in rc_ir else ""
    print(f"   {n:7d} variables: {ns(r) / 1e3:9.1f} us ({ns(r) / n:.1f} ns a variable, {r['blocks']:.0f} blocks) {i}")
q_ir = rc_ir[100000] / rc_ir[10000]
q_t = ns(rc_t[100000]) / ns(rc_t[10000])
goal("3. rebuild: 100,000 variables <= 10.5 x 10,000 (instructions)", f"{q_ir:.2f}x (time {q_t:.2f}x)", q_ir <= 10.5)
print()
print("5. Multi-station, 16 D registers of one station behind N blocks of other stations")
for what, bname, kind, fns in (("GetRegisterData", "BM_MultiStation_GetRegisterData", "msread", ("GetRegisterData",)),
                               ("read transaction stored", "BM_MultiStation_StoreReply", "msstore", TRANSACTION)):
    t = {n: median(lib, f"{bname}/{n}") for n in (10, 1000, 100000)}
    i = {n: per_job(f"{kind}{'10' if n == 10 else '100k'}", fns) for n in (10, 100000)}
    print(f"   {what:24s} " + "  ".join(f"{n:>6d}: {ns(x):6.0f} ns" for n, x in t.items()) +
          f";  instructions 10: {i[10]:.0f}, 100,000: {i[100000]:.0f}")
    goal(f"3. multi-station {what}: 100,000 blocks <= 1.1 x 10 (instructions)",
         f"{i[100000] / i[10]:.3f}x (time {ns(t[100000]) / ns(t[10]):.2f}x)", i[100000] <= 1.1 * i[10])
print()

# --- Memory -------------------------------------------------------------------
print("6. Memory (heap, counted by wrappers over glibc's allocator and by mallinfo2)")
mem = {}
for line in (out / "memory.txt").read_text().splitlines():
    f = line.split()
    mem[f[0]] = dict(zip(f[1::2], f[2::2]))
a, r = mem["memory-addlist"], mem["memory-rebuild"]
print(f"   {int(a['variables']):,} AddListReadVar: {float(a['heap_bytes_per_variable']):.1f} bytes a variable "
      f"(allocator's chunks; {float(a['allocated_bytes_per_variable']):.1f} asked for); the record itself is "
      f"{a['record_bytes']} bytes (RW_VAR, its texts shared with the host's) and its entry in the list's "
      f"array a pointer of 8")
print(f"   ReCreatReadVarList of {int(r['variables']):,} variables: peak {int(r['peak_bytes']) / 1e6:.1f} MB above "
      f"the host's list ({float(r['peak_bytes_per_variable']):.1f} bytes a variable: the pieces, 16 bytes each, "
      f"and the sort's second array of them), {int(r['kept_bytes']) / 1e3:.0f} kB kept for {r['blocks']} blocks")
goal("5. memory per registered variable and rebuild peak, beside the record's size",
     f"{float(a['heap_bytes_per_variable']):.1f} B/variable (record {a['record_bytes']} + 8), "
     f"rebuild peak {float(r['peak_bytes_per_variable']):.1f} B/variable", True, "shown (no limit set)")
print()

# --- Lock wait ----------------------------------------------------------------
print("7. GetRegisterData of 16 D registers on a screen thread (ns per call)")
for label, bname in (("idle driver", "BM_ScreenRead_Idle/iterations:1000000"),
                     ("while the communication thread polls flat out", "BM_ScreenRead_WhilePolling/iterations:1000000")):
    r = median(lib, bname)
    extra = f", {r['polls_per_s']:.0f} polls/s" if "polls_per_s" in r else ""
    print(f"   {label:48s} p50 {r['p50_ns']:7.0f}  p90 {r['p90_ns']:7.0f}  p99 {r['p99_ns']:7.0f}  "
          f"p99.9 {r['p99.9_ns']:7.0f}  max {r['max_ns']:9.0f}{extra}")
print()
print("Goals")
for what, fig, status in rows:
    print(f"   {what:72s} {fig:60s} {status}")
