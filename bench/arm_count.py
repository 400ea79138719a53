#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Counts the instructions of bench/arm_count.cpp's measured jobs from
# qemu-arm's log (-singlestep -d exec,nochain: one line an instruction, with
# its address), read from standard input.
#
#   arm_count.py PROGRAM MAPS JOBS NM [--top K] < LOG
#
# Only the lines between the first zb_begin and the next zb_end count, and
# of them only those outside PROGRAM's own code (its loop and the peer's
# in-memory line): per job, in all and per library, and the K functions with
# the most (addresses named by NM's symbols of each library; Thumb symbols
# have their lowest bit set). Prints one JSON object.
import array
import bisect
import itertools
import json
import re
import subprocess
import sys


def mappings(path):
    """Executable file mappings: (start, end, offset, file)."""
    out = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 6 or 'x' not in parts[1]:
                continue
            lo, hi = (int(x, 16) for x in parts[0].split('-'))
            out.append((lo, hi, int(parts[2], 16), parts[5]))
    out.sort()
    return out


def symbols(nm, path):
    """Sorted (value, name) of the functions of a file, from .symtab or .dynsym."""
    syms = {}
    for args in ([nm, '--defined-only', path], [nm, '-D', '--defined-only', path]):
        try:
            text = subprocess.run(args, capture_output=True, text=True, check=False).stdout
        except OSError:
            continue
        for line in text.splitlines():
            p = line.split()
            if len(p) >= 3 and p[1] in 'TtWw':
                syms.setdefault(int(p[0], 16) & ~1, p[2])
    return sorted(syms.items())


def main():
    program, maps_path, jobs, nm = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    top = int(sys.argv[sys.argv.index('--top') + 1]) if '--top' in sys.argv else 12
    # The addresses first: the program writes its maps as it ends.
    pc_re = re.compile(rb'\[[0-9a-f]+/([0-9a-f]+)/')
    pcs = array.array('L')
    for line in sys.stdin.buffer:
        m = pc_re.search(line)
        if m:
            pcs.append(int(m.group(1), 16))

    maps = mappings(maps_path)
    starts = [m[0] for m in maps]
    exe = [m for m in maps if m[3].endswith('/' + program.split('/')[-1])]
    if not exe:
        sys.exit('arm_count.py: %s not in the maps' % program)
    base = exe[0][0] - exe[0][2]
    marks = dict((name, value) for value, name in symbols(nm, program))
    begin, end = base + marks['zb_begin'], base + marks['zb_end']

    per_pc = {}
    first = pcs.index(begin) + 1
    for pc in itertools.islice(pcs, first, None):
        if pc == end:
            break
        per_pc[pc] = per_pc.get(pc, 0) + 1

    per_file, per_fn = {}, {}
    sym_cache = {}
    for pc, n in per_pc.items():
        i = bisect.bisect_right(starts, pc) - 1
        if i < 0 or pc >= maps[i][1]:
            name, fn = '?', '?'
        else:
            lo, _, off, path = maps[i]
            name = path.split('/')[-1]
            if path not in sym_cache:
                sym_cache[path] = symbols(nm, path)
            syms = sym_cache[path]
            rel = pc - lo + off
            j = bisect.bisect_right([s[0] for s in syms], rel) - 1 if syms else -1
            fn = syms[j][1] if j >= 0 else '?'
        per_file[name] = per_file.get(name, 0) + n
        per_fn[(name, fn)] = per_fn.get((name, fn), 0) + n

    own = per_file.pop(program.split('/')[-1], 0)
    counted = sum(per_file.values())
    fns = sorted(((n, f, fn) for (f, fn), n in per_fn.items() if f != program.split('/')[-1]), reverse=True)
    print(json.dumps({
        'jobs': jobs,
        'per_job': counted / jobs,
        'program_own_per_job': own / jobs,
        'per_library': {f: n / jobs for f, n in sorted(per_file.items(), key=lambda x: -x[1])},
        'functions': [[fn, f, n / jobs] for n, f, fn in fns[:top]],
    }))


if __name__ == '__main__':
    main()
