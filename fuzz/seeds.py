#!/usr/bin/env python3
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
    """Reader::count(): small counts, up to 1023, negatives, extremes."""
    edges = [-2**31, -1, 2**31 - 1, 65536, 65535, 9000, 1024, 100000]
    if v in edges:
        return u8(0) + u8(edges.index(v))
    if 0 <= v < 48:
        return u8(60) + u8(v)
    if 0 <= v <= 0x3FF:
        return u8(20) + u16(v)
    if -128 <= v < 0:
        return u8(2) + u8(v)
    raise ValueError(v)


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


def special(reply, area):
    """The reply, then the special-register store on it into area (0 D,
    1 SD, 2 TV, 3 CV, 4 a foreign buffer, 5 none)."""
    return reply[:-2] + u8(0x5A) + u8(area) + u8(0)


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
}

# --- fuzz_host_calls --------------------------------------------------------


def world(fault_rate=0, comm_first=True, plc_bytes=()):
    """Four PLCs (station 0 to 3) with a few bytes set in PLC 1, a fault
    plan, and the host's record handed over before the first call."""
    out = b""
    for s in range(4):
        cells = plc_bytes if s == 1 else ()
        out += u8(len(cells))
        for addr, value in cells:
            out += u16(addr) + u8(value)
    out += u16(7) + u8(fault_rate) + u8(0 if comm_first else 1)
    return out


def op(n):
    return u8(n)


PLC = u8(2)          # the PLC of the frame's station answers
TIMEOUT = u8(0)      # nothing comes


def noise(b):
    return u8(1) + u8(len(b)) + b


def poll(n, reply=PLC):
    """n polls, each answered with reply; every poll must find a frame,
    since a poll without one reads nothing."""
    return op(10) + u8(n - 1) + reply * n


def set_word(word, value):
    return op(0) + number(value) + u8(word)


def host_read(kind_text, start, cnt, station=1):
    return op(7) + kind(kind_text) + number(start) + u8(station) + count(cnt) + u8(0)


def host_write(kind_text, start, cnt, values, station=1):
    return op(8) + kind(kind_text) + number(start) + u8(station) + count(cnt) + u8(len(values)) + values


def host_var(opcode, kind_text, start, cnt, station=1, req_type=2, req_id=3, data=b""):
    out = op(opcode) + u8(req_type) + u8(req_id) + kind(kind_text) + number(start) + u8(station) + count(cnt)
    if opcode == 4:
        out += u8(len(data)) + data
    return out


def rebuild(entries):
    out = op(6) + u8(len(entries))
    for kind_text, start, cnt in entries:
        out += kind(kind_text) + number(start) + count(cnt)
    return out + u8(0)


HOST_CALLS = {
    "poll_d_from_plc": world(plc_bytes=[(0x1C00 + 200, 0x2C), (0x1C00 + 201, 0x01)])
    + host_var(3, "D", 100, 2) + poll(4) + host_read("D", 100, 2),
    "queued_writes_then_poll": world() + host_write("D", 5, 2, b"\x2c\x01\xff\x00")
    + host_write("M", 9, 3, b"\x01\x00\x02") + poll(4) + host_read("M", 9, 3) + host_read("D", 5, 2),
    "local_writes_multi_station": world() + set_word(4, 1) + set_word(5, 0)
    + host_write("SD", 7, 2, b"\x34\x12\x78\x56", station=1) + host_read("SD", 7, 2, station=1)
    + host_write("Y", 10, 1, b"\x01", station=3) + host_read("Y", 8, 4, station=3)
    + host_write("32CV", 1, 2, b"\x04\x03\x02\x01") + host_read("32CV", 1, 2),
    "once_reads_and_rebuild": world(fault_rate=1) + host_var(5, "D_bit", 1603, 20) + host_var(5, "M", 3, 12)
    + rebuild([("D", 0, 40), ("Y", 0, 64), ("32CV", 0, 8), ("Q", 1, 1)]) + poll(16) + poll(16, TIMEOUT),
    "record_swaps": world(comm_first=False) + host_write("D", 0, 1, b"\x01\x00") + op(1) + u8(1)
    + host_var(3, "TV", 0, 4) + poll(3) + op(1) + u8(2) + host_read("TV", 0, 4) + op(1) + u8(0) + poll(2)
    + op(2) + u8(0) + u8(0) + host_var(4, "Y", 1, 1, data=b"\x01") + poll(2),
    "faulty_line": world(fault_rate=4) + set_word(2, 1) + rebuild([("M", 0, 64), ("D", 0, 16)])
    + host_write("D", 3, 1, b"\x05\x00") + poll(16) + poll(4, noise(b"\x06\x30\x03")) + poll(8, TIMEOUT)
    + poll(4, noise(b"\x15")) + poll(8),
}


def write_all(root):
    for target, seeds in (("fuzz_replies", REPLIES), ("fuzz_addresses", ADDRESSES),
                          ("fuzz_host_calls", HOST_CALLS)):
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    write_all(os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus"))
