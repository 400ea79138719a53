#!/usr/bin/env python3
"""Prints the figures of one scripts/bench.sh run side by side, with the goals.

usage: summarize.py RESULTS_DIR N_INSTR
"""
import json
import re
import sys
from pathlib import Path

out = Path(sys.argv[1])
n_instr = int(sys.argv[2])
WARMUP = 1000  # txn_count.cpp runs this many before the N, in the same functions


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


def callgrind(name):
    text = (out / f"callgrind.{name}.txt").read_text()
    total = int(re.search(r"^\s*([\d,]+) .*PROGRAM TOTALS", text, re.M).group(1).replace(",", ""))
    per_fn = {}
    for m in re.finditer(r"^\s*([\d,]+) \([^)]*\)\s+(\S+)", text, re.M):
        per_fn[m.group(2)] = int(m.group(1).replace(",", ""))
    return total / (n_instr + WARMUP), per_fn


def allocations():
    res = {}
    for line in (out / "allocations.txt").read_text().splitlines():
        f = line.split()
        res[f[0]] = (float(f[4]), float(f[6]))
    return res


ctx, lib = load("library.json")
_, e2e = load("e2e.json")
allocs = allocations()
rows = []


def goal(ok):
    return "MET" if ok else "NOT MET"


print((out / "machine.txt").read_text().strip())
print(f"Google Benchmark on {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz; "
      f"library build type reported by libbenchmark: {ctx.get('library_build_type')}")
print()

# --- One transaction, library only -------------------------------------
print("1. One polling transaction in the library alone (ComCommunication + DataCom with a good reply)")
ir = {k: callgrind(k)[0] for k in ("d16", "d16long", "m16", "w1")}
mb_total, mb_fn = callgrind("modbus")
wrappers = sum(v for k, v in mb_fn.items()
               if re.search(r"(select\.c:select|/read\.c:read|/write\.c:write)$", k))
mb_wrappers = wrappers / (n_instr + WARMUP)
mb_lib = mb_total - mb_wrappers

def med(name):
    for key in (name + "_median", name):
        if key in lib:
            return lib[key]
    raise KeyError(name)


print(f"   {'transaction':44s} {'ns':>8s} {'instructions':>13s} {'allocations':>12s}")
for label, bname, key in [
    ("read 16 D registers (10-block read list)", "BM_Driver_ReadD16/10", "d16"),
    ("read 16 D registers (1000-block read list)", "BM_Driver_ReadD16/1000", "d16long"),
    ("read 16 bytes of M bits", "BM_Driver_ReadM16Bytes", "m16"),
    ("write 1 D register (incl. AddListWriteVar)", "BM_Driver_WriteD1", "w1"),
]:
    print(f"   {label:44s} {ns(med(bname)):8.0f} {ir[key]:13.0f} {allocs[key][0]:12.2f}")
mb_ns = ns(med("BM_Modbus_Read16_Socketpair"))
io_ns = ns(med("BM_SocketpairIo_Only"))
print(f"   {'libmodbus modbus_read_registers, 16 regs':44s} {mb_ns:8.0f} {mb_total:13.0f} {allocs['modbus'][0]:12.2f}"
      "   (ns incl. socketpair system calls)")
print(f"   {'  the same system calls alone':44s} {io_ns:8.0f}")
print(f"   {'  libmodbus without them':44s} {mb_ns - io_ns:8.0f} {mb_lib:13.0f}"
      f"   (instructions less {mb_wrappers:.0f} in libc's select/read/write wrappers)")
ok = ir["d16"] <= mb_lib
rows.append(("16-register read: library instructions <= peer's",
             f"{ir['d16']:.0f} vs {mb_lib:.0f} (peer without syscall wrappers; {mb_total:.0f} with them)",
             goal(ok)))
print()

# --- End to end ---------------------------------------------------------
print("2. End to end over a pseudo-terminal, 16 registers per transaction")
host = e2e["BM_E2E_Host_VirtualPlc_Unpaced/iterations:1000/real_time"]
mbe = e2e["BM_E2E_Modbus_Rtu_Pty/iterations:20000/real_time"]
print(f"   {'':52s} {'tx/s':>9s} {'CPU us/tx':>10s}")
print(f"   {'host loop (tools/) vs virtual PLC, unpaced':52s} {host['tx_per_s']:9.0f} {host['cpu_us_per_tx']:10.1f}")
print(f"   {'libmodbus RTU client vs libmodbus RTU server':52s} {mbe['tx_per_s']:9.0f} {mbe['cpu_us_per_tx']:10.1f}")
rows.append(("end to end: CPU per transaction <= peer's",
             f"{host['cpu_us_per_tx']:.1f} us vs {mbe['cpu_us_per_tx']:.1f} us",
             goal(host['cpu_us_per_tx'] <= mbe['cpu_us_per_tx'])))
print()
print("3. With line pacing (requests held for their line time, replies sent byte by byte)")
print(f"   {'baud':>7s} {'tx/s':>8s} {'line limit':>11s} {'of limit':>9s} {'CPU us/tx':>10s}")
for baud in (9600, 115200):
    key = [k for k in e2e if k.startswith(f"BM_E2E_Host_VirtualPlc_Paced/{baud}/")][0]
    r = e2e[key]
    print(f"   {baud:7d} {r['tx_per_s']:8.2f} {r['line_limit_tx_per_s']:11.2f} {100 * r['of_line_limit']:8.1f}% "
          f"{r['cpu_us_per_tx']:10.1f}")
    rows.append((f"pacing at {baud}: >= 95% of the line's limit", f"{100 * r['of_line_limit']:.1f}%",
                 goal(r["of_line_limit"] >= 0.95)))
for baud in (9600, 115200):
    key = [k for k in e2e if k.startswith(f"BM_VirtualPlc_PaceByteTimes/{baud}/")][0]
    r = e2e[key]
    print(f"   virtual PLC at {baud}: byte time {r['byte_time_us']:.1f} us, gaps between reply bytes mean "
          f"{r['gap_mean_us']:.1f} us (1st pct {r['gap_p1_us']:.1f}, 99th {r['gap_p99_us']:.1f}), "
          f"{r['reads_per_reply']:.1f} reads per 74-byte reply, reply {r['reply_us'] / 1000:.2f} ms "
          f"(74 byte times {r['reply_expected_us'] / 1000:.2f} ms)")
print()

# --- Growth -------------------------------------------------------------
print("4. ReCreatReadVarList, variables of mixed kinds")
rc = {n: med(f"BM_ReCreatReadVarList/{n}") for n in (1000, 10000, 100000)}
for n, r in rc.items():
    print(f"   {n:7d} variables: {ns(r) / 1e3:9.1f} us  ({ns(r) / n:.1f} ns per variable, {r['blocks']:.0f} blocks)")
ratio = ns(rc[100000]) / ns(rc[10000])
print(f"   100,000 / 10,000 = {ratio:.2f}x (n log n would be 12.5x)")
rows.append(("ReCreatReadVarList: 100k <= 12 x 10k", f"{ratio:.2f}x", goal(ratio <= 12)))
print()
print("5. Multi-station, 16 D registers of one station behind N blocks of other stations")
for what, bname in (("GetRegisterData", "BM_MultiStation_GetRegisterData"), ("reply storing (transaction)", "BM_MultiStation_StoreReply")):
    r = {n: med(f"{bname}/{n}") for n in (10, 1000, 100000)}
    print(f"   {what:28s} " + "  ".join(f"{n:>6d}: {ns(x):7.0f} ns" for n, x in r.items()))
    q = ns(r[100000]) / ns(r[10])
    rows.append((f"multi-station {what}: 100k blocks <= 2 x 10", f"{q:.2f}x", goal(q <= 2)))
print()
print("6. GetRegisterData of 16 D registers on a screen thread (ns per call)")
for label, bname in (("idle driver", "BM_ScreenRead_Idle/iterations:1000000"),
                     ("while the communication thread polls flat out", "BM_ScreenRead_WhilePolling/iterations:1000000")):
    r = med(bname)
    extra = f", {r['polls_per_s']:.0f} polls/s" if "polls_per_s" in r else ""
    print(f"   {label:48s} p50 {r['p50_ns']:7.0f}  p90 {r['p90_ns']:7.0f}  p99 {r['p99_ns']:7.0f}  "
          f"p99.9 {r['p99.9_ns']:7.0f}  max {r['max_ns']:9.0f}{extra}")
print()
print("Goals")
for what, fig, status in rows:
    print(f"   {what:55s} {fig:60s} {status}")
