#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Each seed is an input in the targets' own decoding (fuzz/FuzzSupport.h,
class Reader, and the decoders of each target), spelled out here so that a
reader sees what it does: a read of two D registers answered well, a split
read, a bit write that times out, an address at the end of its range, and so
on. Run it after changing a decoder:  python3 fuzz/seeds.py
"""
import os
import struct

KINDS = ["X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV", "32CV",
         "D_bit", "d", "x", "", "Q", " D", "D ", "32cv", "DD"]


def u8(v):
    return bytes([v & 0xFF])


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def i32(v):
    return struct.pack("<i", v)


def kind(text):
    return u8(KINDS.index(text))


def number(v):
    """Reader::number(): small values as u8, larger as 10 bits or int16."""
    if 0 <= v <= 255:
        return u8(0) + u8(v)
    if 0 <= v <= 0x3FF:
        return u8(4) + u16(v)
    if -128 <= v < 0:
        return u8(6) + u8(v)
    if -32768 <= v <= 32767:
        return u8(5) + u16(v)
    edges = [-2**31, -2**31 + 1, -1, 0, 2**31 - 2, 2**31 - 1, 65535, 65536, 8999, 9000, 9255,
             511, 512, 127, 128, 255, 256]
    return u8(7 | (edges.index(v) << 3))


def count(v):
    """Reader::count(): small counts, up to 1023, negatives, the edges near
    the list limit and frame sizes."""
    edges = [-2**31, -1, 0, 127, 128, 255, 256, 1023, 1024, 1025]
    if 0 <= v < 48:
        return u8(60) + u8(v)
    if v in edges:
        return u8(0) + u8(edges.index(v))
    if 0 <= v <= 0x3FF:
        return u8(20) + u16(v)
    if -128 <= v < 0:
        return u8(2) + u8(v)
    raise ValueError(v)


def station(v):
    """Reader::station(): 0 to 4 directly, any byte, or a number()."""
    if 0 <= v <= 4:
        return u8(v)
    if 0 <= v <= 255:
        return u8(240) + u8(v)
    return u8(250) + number(v)


def hexdata(text):
    return text.encode("ascii")


# --- fuzz_replies --------------------------------------------------------

def replies_header(max_units=16, retry=2, retry_count=0, multi=0, station=1, registrations=1):
    return u8(max_units) + u8(retry) + u8(retry_count) + u8(multi) + u8(station) + u8(registrations - 1)


def rw_var(rw_flag, kind_text, start, cnt, station=1, req_type=1, req_id=1, data=b""):
    out = u8(req_type) + u8(req_id) + u8(0) + kind(kind_text) + number(start) + u8(station) + count(cnt)
    if rw_flag == 1:
        out += u8(len(data)) + data
    return out


def reg_read(*a, **k):
    return u8(0) + rw_var(0, *a, **k)


def reg_once(*a, **k):
    return u8(3) + rw_var(0, *a, **k)


def reg_write(*a, **k):
    return u8(4) + rw_var(1, *a, **k)


def reg_keyboards(entries):
    out = u8(2) + u8(len(entries) - 1)
    for kind_text, start, cnt in entries:
        out += kind(kind_text) + number(start) + count(cnt)
    return out


def reg_set(kind_text, start, cnt, values, station=1):
    return u8(5) + kind(kind_text) + number(start) + u8(station) + count(cnt) + u8(len(values)) + values


# After each reply: no special-register store on it, no registration.
AFTER = u8(0) + u8(0)


def good(header, data):
    """A framed reply of the expected length (decoder case 2)."""
    return u8(2) + header.encode("ascii") + hexdata(data) + AFTER


def empty():
    return u8(0) + AFTER


def raw(b):
    return u8(1) + u8(len(b)) + b + AFTER


def off_by(delta, data, header="015100"):
    return u8(3) + u8(delta) + hexdata(data) + header.encode("ascii") + AFTER


def changed_byte(pos, value):
    return u8(4) + u8(pos) + u8(value) + AFTER


def special(reply, area, null_reply=False):
    """The reply, then the special-register store on it (or on no reply)
    into area (0 D, 1 SD, 2 TV, 3 CV, 4 a foreign buffer, 5 none)."""
    return reply[:-2] + u8(0x5A) + u8(0 if null_reply else 1) + u8(area) + u8(0)


REPLIES = {
    "d_read_good": replies_header() + reg_read("D", 100, 2) + good("015100", "2C01FFFF") * 2,
    "m_once_read": replies_header() + reg_once("M", 16, 16, req_type=2, req_id=7) + good("015100", "A50F00"),
    "word_write_ack": replies_header() + reg_write("D", 5, 2, data=b"\x2c\x01\xff\x00") + good("016100", ""),
    "bit_write_times_out": replies_header(retry=2) + reg_set("M", 9, 3, b"\x01\x00\x02") + empty() * 4
    + good("017000", "") * 3,
    "split_read": replies_header() + reg_read("D", 0, 300) + good("015100", "00" * 254) * 2
    + good("015100", "00" * 92),
    "multi_station_32cv": replies_header(multi=1, station=2) + reg_keyboards([("32CV", 4, 4), ("Y", 8, 16)])
    + good("025100", "0180") + good("025100", "0403020108070605"),
    "wrong_lengths": replies_header(retry=3) + reg_read("SD", 0, 4) + off_by(1, "00000000000000000")
    + off_by(-2, "00000000000000") + raw(b"\x15") + good("015100", "1234567812345678"),
    "flipped_checksum": replies_header() + reg_read("TV", 3, 1) + changed_byte(12, 0x41) + good("015100", "FFFF"),
    "lists_in_turn": replies_header(registrations=4) + reg_write("Y", 7, 1, data=b"\x01")
    + reg_once("D_bit", 1603, 5, req_type=4, req_id=9) + reg_keyboards([("M", 0, 20), ("D", 10, 3), ("CV", 0, 2)])
    + reg_write("X", 1, 1, data=b"\x01") + good("017000", "") + good("015100", "0000")
    + good("015100", "000000") + good("015100", "000000000000") + good("015100", "00000000"),
    "rw_flag_refused": replies_header() + u8(0) + u8(1) + u8(1) + u8(0xF5) + kind("C") + number(0) + u8(1)
    + count(2) + good("015100", "0000"),
    # A read of 128 D registers marked for the special-register store (two
    # frames pending), a bit write queued after the first (lost) reply, then
    # the store on two replies, into the D area and into a foreign buffer.
    "sd_register_store": replies_header() + u8(0) + u8(1) + u8(1) + u8(0xF0) + kind("D") + number(100)
    + u8(1) + count(128) + u8(0) + u8(0) + u8(0xA5) + reg_write("D", 1603, 1, data=b"\x01\x00")
    + special(good("015100", "0000" * 127), 0) + special(good("015100", "FFFF" * 127), 4) + good("016100", ""),
    "zero_max_units": replies_header(max_units=0, retry=0) + reg_set("D", 8990, 12, bytes(range(24)))
    + good("016100", "") * 12,
    # The store with a bit write of 0 at the write list's head: the second
    # frame's register gets the bit cleared; then on no reply at all.
    "sd_register_store_clears": replies_header() + u8(0) + u8(1) + u8(1) + u8(0xF0) + kind("D") + number(100)
    + u8(1) + count(128) + u8(0) + u8(0) + u8(0xA5) + reg_write("D", 1603, 1, data=b"\x00\x00")
    + special(good("015100", "FFFF" * 127), 0) + special(good("015100", "0000" * 127), 5, null_reply=True)
    + good("016100", ""),
    # Stations past the four the targets know, one past what a frame names.
    "stations_past_four": replies_header(registrations=2) + u8(0) + u8(1) + u8(1) + u8(0) + kind("D")
    + number(7) + station(200) + count(2) + reg_set("M", 3, 2, b"\x01\x00", station=4)
    + good("017000", "") * 2 + good("C85100", "12345678"),
    # A read whose reply carries bytes as hex digits: the image must hold them.
    "hex_data_stored": replies_header() + reg_read("TV", 10, 3) + u8(0x43) + b"015100" + bytes([0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF])
    + u8(0) + u8(0),
}

# --- fuzz_addresses --------------------------------------------------------


def check(kind_text, text, span=0, language=1, addr_type=0):
    """CheckAddress with a decimal-or-octal text of digits (AddressText case
    1: Latin-1 bytes)."""
    raw_text = text.encode("latin-1")
    # The text's length is the case byte modulo 12, its form the byte's
    # second hex digit modulo 4 (1: Latin-1 bytes as they are).
    how = next(h for h in range(16, 32) if h % 12 == len(raw_text))
    return u8(1) + kind(kind_text) + u8(how) + raw_text + number(span) + u8(language) + u8(addr_type)


def copy(kind_text, start, copies, step, language=1):
    return u8(0) + kind(kind_text) + number(start) + count(copies) + u8(0) + u8(step) + u8(language)


ADDRESSES = {
    "x_last_octal": check("X", "777") + check("X", "778") + check("X", "777", span=1),
    "d_range": check("D", "8999", addr_type=1) + check("D", "8999", span=1, addr_type=1)
    + check("D", "100", addr_type=0, language=0),
    "offset_kinds": check("SM", "9000") + check("SM", "8999") + check("32CV", "200", addr_type=1)
    + check("32CV", "199", addr_type=1),
    "blanks_and_signs": check("D", "1 0", addr_type=1, language=0) + check("D", "", addr_type=1)
    + check("D", "-5", addr_type=1) + check("Q", "12", addr_type=1),
    "copies_past_the_end": copy("X", 500, 3, 5) + copy("M", 8998, 2, 1) + copy("32CV", 50, 6, 1, language=0),
    "copies_plain": copy("M", 10, 3, 5) + copy("X", 8, 2, 8) + copy("SM", 0, 2, 1) + copy("T", 0, 3, 0)
    + copy("Q", 0, 3, 1) + copy("D", 0, 4, 250, language=2),
    "negative_step": u8(0) + kind("CV") + number(10) + count(5) + u8(0) + u8(0xF0) + u8(1),
    # Result codes: class 5 of family 3, a class outside 1 to 11, family 9.
    "return_values": u8(2) + u8(0) + u8(5) + u8(0) + u8(3) + u8(2) + u8(1) + number(-1) + u8(0) + u8(1)
    + u8(2) + u8(0) + u8(11) + u8(0) + u8(9),
    # A kind text with a character outside Latin-1 whose low byte is 'D'.
    "non_latin1_kind": u8(1) + u8(202) + u8(0) + u8(0) + u8(25) + b"1" + number(0) + u8(1) + u8(1),
}

# --- fuzz_host_calls --------------------------------------------------------


def world(fault_rate=0, comm_first=True, plc_bytes=(), noise=False, null_replies=False):
    """Four PLCs (station 0 to 3) with a few bytes set in PLC 1, a fault
    plan, the line's noise and null replies, and the host's record handed
    over before the first call."""
    out = b""
    for s in range(4):
        cells = plc_bytes if s == 1 else ()
        out += u8(len(cells))
        for addr, value in cells:
            out += u16(addr) + u8(value)
    out += u16(7) + u8(fault_rate) + u8((1 if noise else 0) | (2 if null_replies else 0)) + u8(0 if comm_first else 1)
    return out


def op(n):
    return u8(n)


PLC = u8(2) + u8(255)  # the PLC of the frame's station answers, no noise on the way
TIMEOUT = u8(0)        # nothing comes


def noise(b):
    return u8(1) + u8(len(b)) + b


def poll(n, reply=PLC):
    """n polls, each answered with reply; every poll must find a frame,
    since a poll without one reads nothing."""
    return op(14) + u8(n - 1) + reply * n


def set_word(word, value):
    return op(0) + number(value) + u8(word)


def access(kind_text, start, cnt, values, st=1, null=False):
    return kind(kind_text) + number(start) + station(st) + count(cnt) + u8(len(values)) + values + u8(255 if null else 0)


def host_read(kind_text, start, cnt, st=1, null=False):
    return op(7) + access(kind_text, start, cnt, b"", st, null)


def host_write(kind_text, start, cnt, values, st=1, null=False):
    return op(8) + access(kind_text, start, cnt, values, st, null)


def var(kind_text, start, cnt, st=1, req_type=2, data=None, reuse=False):
    """NewKey (a new number of class req_type, or the last one again), then
    the record; a write record carries data."""
    out = u8(255) if reuse else u8(0) + u8(req_type)
    out += kind(kind_text) + number(start) + station(st) + count(cnt)
    if data is not None:
        out += u8(len(data)) + data
    return out


def cyclic(kind_text, start, cnt, st=1):
    return op(3) + u8(0) + u8(0) + kind(kind_text) + number(start) + station(st) + count(cnt)


def queue_write(*a, **k):
    return op(4) + var(*a, **k)


def once_read(*a, **k):
    return op(5) + var(*a, **k)


def rebuild(entries):
    out = op(6) + u8(len(entries))
    for kind_text, start, cnt in entries:
        out += kind(kind_text) + number(start) + count(cnt)
    return out + u8(0)


def rebuild_pattern(kind_text, base, stride, cnt, n):
    """n records (6 to 517) of one kind, a stride apart."""
    extra = n - 6
    return op(6) + u8(200 + (1 if extra >= 256 else 0)) + u8(extra % 256) + kind(kind_text) + number(base) \
        + u8(stride) + count(cnt) + u8(0)


def two_threads(calls, polls, reply=PLC):
    """The host thread makes the calls (each a type 0 read, 1 write, 2 queued
    write, 3 one-shot read, 4 cyclic read, 5 rebuild, then its fields) while
    this one polls."""
    out = op(12) + u8(len(calls) - 1)
    for t, fields in calls:
        out += u8(t) + fields
    return out + u8(polls - 1) + reply * polls


HOST_CALLS = {
    "poll_d_from_plc": world(plc_bytes=[(0x1C00 + 200, 0x2C), (0x1C00 + 201, 0x01)])
    + once_read("D", 100, 2) + poll(4) + host_read("D", 100, 2),
    "queued_writes_then_poll": world() + host_write("D", 5, 2, b"\x2c\x01\xff\x00")
    + host_write("M", 9, 3, b"\x01\x00\x02") + poll(4) + host_read("M", 9, 3) + host_read("D", 5, 2),
    "local_writes_multi_station": world() + set_word(4, 1) + set_word(5, 0)
    + host_write("SD", 7, 2, b"\x34\x12\x78\x56", st=1) + host_read("SD", 7, 2, st=1)
    + host_write("Y", 10, 1, b"\x01", st=3) + host_read("Y", 8, 4, st=3)
    + host_write("32CV", 1, 2, b"\x04\x03\x02\x01") + host_read("32CV", 1, 2),
    "once_reads_and_rebuild": world(fault_rate=1) + once_read("D_bit", 1603, 20) + once_read("M", 3, 12)
    + rebuild([("D", 0, 40), ("Y", 0, 64), ("32CV", 0, 8), ("Q", 1, 1)]) + poll(16) + poll(16, TIMEOUT),
    "record_swaps": world(comm_first=False) + host_write("D", 0, 1, b"\x01\x00") + op(1) + u8(1)
    + once_read("TV", 0, 4) + poll(3) + op(1) + u8(2) + host_read("TV", 0, 4) + op(1) + u8(0) + poll(2)
    + op(2) + u8(0) + u8(0) + queue_write("Y", 1, 1, data=b"\x01") + poll(2),
    "faulty_line": world(fault_rate=4, noise=True) + set_word(2, 1) + rebuild([("M", 0, 64), ("D", 0, 16)])
    + host_write("D", 3, 1, b"\x05\x00") + poll(16) + poll(4, noise(b"\x06\x30\x03")) + poll(8, TIMEOUT)
    + poll(4, noise(b"\x15")) + poll(8),
    # The clean pass at the end compares these with the PLC's memory.
    "cyclic_values_from_plc": world(plc_bytes=[(0x1C00, 0x11), (0x1C01, 0x22), (0x0080, 0xA5), (0x1A00, 0x78)])
    + cyclic("D", 0, 4) + cyclic("M", 0, 2) + cyclic("32CV", 0, 2) + poll(6),
    "hundreds_of_records": world() + set_word(0, 1) + rebuild_pattern("D", 0, 3, 1, 300) + poll(16),
    "null_pointers": world() + op(10) + u8(0) + op(10) + u8(1) + op(10) + u8(2)
    + host_read("D", 0, 4, null=True) + host_write("D", 0, 2, b"\x01\x00\x02\x00", null=True)
    + op(6) + u8(0) + u8(255) + poll(2),
    "request_number_wraps": world() + op(11) + u8(0) + host_write("D", 1, 1, b"\x01\x00")
    + host_write("D", 2, 1, b"\x02\x00") + host_write("D", 3, 1, b"\x03\x00") + poll(3),
    "stations_past_four": world() + set_word(4, 1) + queue_write("D", 3, 1, st=200, data=b"\x07\x00")
    + once_read("M", 0, 8, st=4) + cyclic("SD", 0, 2, st=257) + poll(8),
    "key_used_twice": world() + queue_write("D", 0, 1, data=b"\x01\x00") + queue_write("D", 1, 1, data=b"\x02\x00", reuse=True)
    + poll(4),
    "plc_program_and_callback_off": world() + cyclic("D", 10, 2) + poll(1) + op(13) + u8(1) + u8(3)
    + u16(0x1C00 + 20) + b"\x01\x02\x03\x04" + op(2) + u8(0) + u8(0) + queue_write("D", 10, 1, data=b"\x09\x00")
    + poll(2),
    # Host writes of two records each queued while this thread polls: each
    # one's notice must come after its last record.
    "two_threads_host_write": world()
    + two_threads([(1, access("M", 2 * i, 2, b"\x01\x00")) for i in range(8)], 16) * 8
    + two_threads([(3, var("D", 0, 8)), (0, access("D", 0, 8, b""))], 8),
}


# --- fuzz_edges ------------------------------------------------------------

EDGE_COUNTS = [-2**31, -2**31 + 1, -65536, -1, 65534, 65535, 65536, 65537, 100000,
               131072, 524287, 524288, 524289, 1 << 20, 2**31 - 2, 2**31 - 1]


def edge(call, cnt, fields, max_units=16, multi=0, queued=True, polls=2, good=True):
    """Set-up (maxUnits as int8, station mode, write mode, station 1, no
    extra registrations), the call with an edge count, then polls."""
    out = u8(0) + u8(max_units) + u8(multi) + u8(1 if queued else 0) + u8(1) + u8(0) + u8(0)
    out += u8(EDGE_COUNTS.index(cnt)) + u8(call) + fields + u8(polls)
    return out + u8(1 if good else 0) * polls


def edge_var(kind_text, start, data=b""):
    return u8(1) + u8(1) + kind(kind_text) + number(start) + station(1) + (u8(len(data)) + data if data else b"")


EDGES = {
    "get_all_of_d": edge(0, 65536, kind("D") + number(0) + u8(0) + station(1)),
    "get_int_max_bits": edge(0, 2**31 - 1, kind("M") + number(0) + u8(0) + station(1), multi=1),
    "set_bits_past_the_list": edge(1, 65536, kind("M") + number(0) + u8(4) + b"\x01\x00\x01\x00" + station(1)),
    "cyclic_read_65536": edge(2, 65536, edge_var("D", 0), polls=4),
    "write_record_too_long": edge(3, 65537, edge_var("D", 0, b"\x01\x02")),
    "once_read_d_bit": edge(4, 524288, edge_var("M", 0) + u8(1), polls=3),
    "rebuild_int_max": edge(5, 2**31 - 1, u8(0) + kind("M") + number(0), max_units=1, polls=3),
    "copies_int_max": edge(6, 2**31 - 1, kind("X") + number(0) + u8(0) + u8(1) + u8(1)),
    "span_int_min": edge(7, -2**31, kind("D") + number(5) + u8(1) + u8(1)),
    "max_units_huge": edge(8, 2**31 - 1, edge_var("D", 0) + count(1000), polls=3),
}


# --- fuzz_line_discipline ---------------------------------------------------

# Fault kinds as the target numbers them: 0 late (scale x 40 ms), 1 drop,
# 2 taken but silent, 3 duplicate (scale ms later), 4 NAK, 5 checksum,
# 6 not hexadecimal, 7 noise, 8 pieces, 9 cut short, 10 and up none.
LATE, DROP, SILENT, DUP, NAK, SUM, NONHEX, NOISE, PIECES, CUT, NONE = range(11)


def line(steps, timeout=80, hold=0, turnaround=2):
    """Exchanges: (fault, scale, fault2, scale2, frame, idle) each; the
    resend choice byte comes before the frame after a step that was not
    answered, which the seeds do not know: a zero there keeps the frame."""
    data = bytes([timeout, hold, turnaround])
    for fault, scale, fault2, scale2, frame, idle in steps:
        data += bytes([fault, scale, fault2, scale2, frame, idle])
    return data


LINE = {
    "clean_reads_and_writes": line([(NONE, 0, NONE, 0, f, 1) for f in range(7)]),
    "late_then_same_length": line([(LATE, 10, NONE, 0, 0, 1), (NONE, 0, NONE, 0, 1, 1), (NONE, 0, NONE, 0, 1, 1)]),
    "late_beyond_every_retry": line([(LATE, 250, NONE, 0, 0, 1)] + [(NONE, 0, NONE, 0, 1, 1)] * 8),
    "duplicate_then_same_length": line([(DUP, 5, NONE, 0, 0, 1), (NONE, 0, NONE, 0, 1, 1), (NONE, 0, NONE, 0, 0, 1)]),
    "duplicate_on_a_pty": line([(DUP, 40, NONE, 0, 0, 1), (NONE, 0, NONE, 0, 1, 1)], hold=1),
    "write_taken_silently": line([(SILENT, 0, NONE, 0, 4, 1), (NONE, 0, NONE, 0, 5, 1), (NONE, 0, NONE, 0, 4, 1)]),
    "broken_answers": line([(SUM, 0, NONHEX, 0, 0, 1), (CUT, 0, PIECES, 0, 3, 1), (NOISE, 3, NAK, 0, 2, 1)]),
    "dropped_and_other_station": line([(DROP, 0, NONE, 0, 6, 1), (NONE, 0, NONE, 0, 6, 1), (NONE, 0, NONE, 0, 0, 1)]),
}


# --- fuzz_request_splitter --------------------------------------------------


def sound(cmd, station_byte=None):
    """A sound request (target's SoundRequest): station 1 unless given, the
    command 0 read, 1 write, 2 set, 3 reset, then its fields."""
    out = (u8(1) if station_byte is None else u8(0) + u8(station_byte))
    return u8(0) + out + cmd


SPLITTER = {
    "read_write_set_in_noise": u8(2) + u8(4) + u8(10) + u8(2)
    + sound(u8(0) + u16(0x1C00) + u8(2)) + u8(96 + 6) + b"\xff\x02017"
    + sound(u8(1) + u16(0x1C00) + u8(2) + b"\x34\x12") + sound(u8(2) + u8(1) + u16(0x0208)),
    "write_abandoned_at_its_count": u8(0) + u8(23) + u8(96 + 9) + b"\x02" + b"01611C00" + sound(u8(0) + u16(0) + u8(1)),
    "unknown_command_then_other_station": u8(0) + u8(0) + u8(96 + 7) + b"\x02" + b"019912" + sound(u8(3) + u8(0) + u16(5), 7),
}


# --- fuzz_project_file ------------------------------------------------------


def project(text, high_first=False, english=True, values=b""):
    data = text.encode("utf-8")
    return u8((1 if high_first else 0) | (2 if english else 0)) + u16(len(data)) + data + values


PROJECT = {
    "sample_project": project(open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                                                "sample-project.txt")).read()),
    "value_types": project("speed D200:f32\ncount D10:2:s16\nword D0:hex\ntotal 32CV200:u32-hi\n"
                           "flags M0:8\nsigned D20:s32-lo # a comment\n", high_first=True,
                           values=b"\x7f\x7f\xff\xff" + u8(4) + b"-1e3" + b"\xff\x7f" + u8(2) + b"12"),
    "refused_lines": project("a b c\nD100:0\nD1:x32\nM0:f32\n"),
    "crlf_and_blanks": project("\r\n  # only a comment\r\nX17:2\r\n\tY0\r\n"),
}


# --- fuzz_capture ------------------------------------------------------------


def capture(lines, crlf=False, requests=b""):
    data = "".join(l + ("\r\n" if crlf else "\n") for l in lines).encode("utf-8")
    return u8(1 if crlf else 0) + u16(len(data)) + data + requests


CAPTURE = {
    "site_capture": capture(["command zentor-host read D0 D10 --device /dev/ttyUSB0",
                             "setting baud 9600", "setting parity none", "started 2026-12-24T09:15:02.125+01:00",
                             "> 0.000000 02 30 31 35 31 31 43 30 30 30 32 03 30 35",
                             "< 0.029871 06 30 31 35 31 30 30 30 30 36 46 03 41 39",
                             "< 0.030100 15", "> 0.600000 02 30 31", "# a comment", "< 1.5 06"]),
    "refused_time": capture(["> 0.5 02", "> 0.4 02"], crlf=True),
    "bytes_before_the_first_frame": capture(["< 0.1 06 06", "> 0.2 02 30", "< 0.25 03"], requests=u8(1) + u8(2) + b"\x02\x30"),
}


def write_all(root):
    for target, seeds in (("fuzz_replies", REPLIES), ("fuzz_addresses", ADDRESSES),
                          ("fuzz_host_calls", HOST_CALLS), ("fuzz_edges", EDGES),
                          ("fuzz_line_discipline", LINE), ("fuzz_request_splitter", SPLITTER),
                          ("fuzz_project_file", PROJECT), ("fuzz_capture", CAPTURE)):
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    write_all(os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus"))
