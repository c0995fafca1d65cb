#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into corpus/<target>/.

Run from anywhere, optionally with the path of the log generator
(build/bin/loggen by default) for the generated seeds; existing seeds of the
same name are replaced. Seeds found by fuzzing (crash regressions) live
beside them under their own names.
"""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def record(number, region=b"", port=b"", cls=0, planet=b"", equip=0, fuel=0, org=0, warps=()):
    warps = list(warps)[:6] + [0] * (6 - len(warps[:6]))
    return (struct.pack("<h", number) + region.ljust(27, b"\0")[:27] + port.ljust(17, b"\0")[:17]
            + struct.pack("<b", cls) + planet.ljust(21, b"\0")[:21]
            + struct.pack("<hhh", equip, fuel, org) + struct.pack("<6h", *warps))


def database(records, ship=(0,) * 7, count=None):
    n = len(records) if count is None else count
    return struct.pack("<h", n) + struct.pack("<7h", *ship) + b"".join(records)


TABLE = [
    record(1, b"Alpha Reach", b"Delta", 2, b"", 1, 1, -1, (2, 3)),
    record(2, b"Alpha Reach", b"Sol Depot", 5, b"Terra", -40, -1, 30, (1, 3, 7)),
    record(3, b"beta", b"Trader", 4, b"", 55, -1, -25, (2,)),
    record(7, b"", b"Hub", 0, b"Hub Prime", 0, 0, 0, (2, 0, 12)),
    record(12, b"Alpha Reach", b"Dock", 9, b"", 1, 1, 1, (7, 1, 2, 3, 998, 1000)),
    record(998, b"Far", b"", 0, b"Edge", 0, 0, 0, ()),
    record(1200, b"Beyond", b"Outpost", 1, b"", -1, 1, 1, (998,)),
]

LOG = (b"Sector  : 7 in Alpha Reach.\r\n"
       b"Ports   : Alpha Depot, Class 3\r\n"
       b"Planets : Alpha Prime\r\n"
       b"Warps to Sector(s) :  (8247) - 12 - 3\r\n"
       b"Sector  : 12 in Alpha Reach (Safe Zone).\n"
       b"Ports   : Grand Central Exchange, Class 2\n"
       b"Sector 12 has warps to sector(s) :  3 - 8\r\n"
       b"We are buying up to 1200.  You have 0 in your holds.\r\n"
       b"How many holds of Fuel Ore do you want to sell [20]? 20\r\n"
       b"Agreed, 20 units.\r\n"
       b"Your offer [1,300] ? 1300\r\n"
       b"You have 11,045 credits and 20 empty cargo holds.\r\n"
       b"You have 12,345 credits and 40 empty cargo holds.\r\n"
       b"Sector(s) : 3 - 5\r\n"
       b"Sector 99 has warps to sector(s) :  1 - 2\r\n"
       b"Sec\x08 \x08ctor  : 4 in Typo\x08o Land.\r\n")

RAW_LOG = (b"\0\x1b[1;32mSector  \x1b[33m: \x1b[36m286 \x1b[0;32min \x1b[34muncharted space.\r\x1b[0m\n"
           b"\x1b[32mWarps to Sector(s) \x1b[1;33m:\x1b[0;32m  (8247) - 18964\r\x1b[0m\n"
           b"\x1b]0;title\x07Your offer [4,852] ?\r\n\x1a after the end\n")

DUMP_LOG = (b"Sector  : 12 in Alpha Reach.\r\n"
            b"\r\n: \r\n    1     2     3\r\n   12     7     1     2     3     4     5\r\n"
            b" 2142  8247 18964\r\n32767     1\r\n\r\n: \n    5     1\n32768     1\n:\n    6     1\n"
            b"Planets : After the dump\r\n")

# Key bytes of the pager target: movement keys by index; 0x40 to 0x7f
# printable keys; 0x80 | scan code for any extended key.
HOME, UP, PGUP, LEFT, RIGHT, END, DOWN, PGDN = 0, 1, 2, 4, 6, 8, 9, 10


def pager(top, bottom_off, left, right_off, colours, flags, keys, text):
    return bytes([top, bottom_off, left, right_off, colours, flags, len(keys)]) + bytes(keys) + text


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    write("fuzz_database", "empty", b"")
    write("fuzz_database", "created", b"\0\0")
    write("fuzz_database", "empty-saved", database([]))
    write("fuzz_database", "table", database(TABLE, ship=(20, 1, 2, 3, -4, 5, 6)))
    write("fuzz_database", "negative-count", database(TABLE[:2], count=-3))
    write("fuzz_database", "short", database(TABLE[:2], count=5) + b"\x01\x02\x03")
    write("fuzz_database", "unterminated", database([b"\x05\0" + b"R" * 27 + b"P" * 17 + b"\x03" + b"Q" * 21 + bytes(24)]))
    # More than one 64 KiB chunk of the save.
    write("fuzz_database", "two-chunks", database(
        [record(n, b"Region %d" % (n % 13), b"Port" if n % 3 == 0 else b"", n % 10, b"", n % 7 - 3, 1, -1,
                (n % 900 + 1, (n * 7) % 900 + 1)) for n in range(1, 901)]))

    write("fuzz_log_reader", "lines", b"\0" + LOG)
    write("fuzz_log_reader", "lines-over-db", b"\x01" + LOG)
    write("fuzz_log_reader", "raw", b"\x01" + RAW_LOG)
    write("fuzz_log_reader", "warp-dump", b"\x01" + DUMP_LOG)
    write("fuzz_log_reader", "long-lines", b"\0" + b"Sector  : 5 in " + b"A" * 300 + b"\n" + b"W" * 255 + b"\nWarps\n")

    lines = b"".join(b"line %d\t|%s\r\n" % (i, b"x" * (i * 7 % 90)) for i in range(40))
    write("fuzz_pager", "results-window", pager(8, 3, 2, 76, 0x07, 0x00, [PGDN, END, PGUP, HOME], lines))
    write("fuzz_pager", "framed-end", pager(5, 7, 0, 79, 0x1f, 0x22, [PGDN, DOWN, RIGHT], lines))
    write("fuzz_pager", "slides", pager(0, 24, 0, 79, 0x70, 0x3c, [PGDN] * 20 + [PGUP] * 10 + [0xd1, 0xc9], lines * 3))
    write("fuzz_pager", "tabs-no-lf", pager(2, 3, 3, 40, 0x07, 0x01, [RIGHT, RIGHT, LEFT, 0x41], b"\tA\t\tB\nC\r\nlast"))

    table = b"".join(TABLE)
    write("fuzz_tables", "table", table)
    write("fuzz_tables", "pairs", b"".join(
        record(10 + i, b"R", b"P", 5, b"", -(i + 1), 0, 20 + i, (40 + i, 41 + i)) for i in range(8)) + b"".join(
        record(40 + i, b"R", b"Q", 2, b"p" if i % 2 else b"", 30 + i, 0, -(5 + i), ()) for i in range(9)))
    # The filter's first three bytes: in place or not, the calls' size, the first call's shift.
    write("fuzz_control_filter", "sequences",
          b"\0\0\0\x1b[1;32mSector\x1b[0m : 5\r\n\x1b]0;t\x07x\x1b(B\x1b[12\x01z\x1b\x1b[mq\0\x07")
    write("fuzz_control_filter", "in_place_calls",
          b"\x01\x07\x05\x1b[K\x1b[1;36mWarping to Sector 42\r\n\x1b[3A\x1b[0;35m"
          b"Command [TL=00:00:07]:[42] (?=Help)? : \x1b[1 2m\x1b[33\x1a")
    write("fuzz_control_filter", "raw", b"\0\x40\x11" + RAW_LOG)
    # The side database: the first byte odd for one the program made, with
    # plants chosen by the bytes after the two of its first save.
    write("fuzz_side_db", "made", b"\x01\x07\x09\x00")
    write("fuzz_side_db", "made-trigger", b"\x01\x07\x09\x01\x00\x05")
    write("fuzz_side_db", "made-blobs", b"\x01\x07\x09\x02\x08\x01\x05short\x09\x00\x03abc")
    write("fuzz_side_db", "made-wal-row", b"\x01\x07\x09\x02\x13\x0d\x03\x00\x01x\x00\x02y")
    write("fuzz_side_db", "raw-text", b"\x00not a database at all")
    write("fuzz_report", "stored", b"\0" + table)
    write("fuzz_report", "by-region", b"\x01" + table)


def generated(loggen):
    """Small logs of the generator, plain and with its nasty cases."""
    runs = {
        "gen-plain": ["--seed", "1", "--sectors", "40", "--bytes", "4000"],
        "gen-lf": ["--seed", "2", "--sectors", "25", "--bytes", "3000", "--lf"],
        "gen-nasty": ["--seed", "3", "--sectors", "30", "--bytes", "6000", "--nasty", "--ctrl-z"],
        "gen-dumps": ["--seed", "5", "--sectors", "30", "--bytes", "5000", "--raw", "--dumps", "1"],
    }
    for name, args in runs.items():
        log = subprocess.run([loggen] + args, check=True, capture_output=True).stdout
        # Very long lines are cut to keep the rest small.
        log = b"\n".join(line[:700] for line in log.split(b"\n"))[:8000]
        write("fuzz_log_reader", name, b"\0" + log)
        write("fuzz_log_reader", name + "-over-db", b"\x01" + log)
    # Past two of the reader's 64 KiB blocks, within the fuzzers' -max_len.
    log = subprocess.run([loggen, "--seed", "6", "--sectors", "300", "--bytes", "136000"],
                         check=True, capture_output=True).stdout[:139000]
    write("fuzz_log_reader", "gen-three-blocks", b"\0" + log)
    log = subprocess.run([loggen, "--seed", "4", "--bytes", "5000"], check=True, capture_output=True).stdout
    write("fuzz_pager", "gen-log", pager(3, 10, 1, 70, 0x1e, 0x10, [PGDN, PGDN, RIGHT, END, UP, PGUP], log))


if __name__ == "__main__":
    main()
    loggen = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bin", "loggen")
    if os.path.exists(loggen):
        generated(loggen)
    else:
        print("no log generator at %s: generated seeds left as they are" % loggen)
