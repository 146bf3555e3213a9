#!/usr/bin/env python3
"""Replay speed of `cds-host replay --dbc` against its bound, measured in the same run.

Writes a DBC of 8 messages with 8 one-byte signals each and a candump trace of FRAMES
frames (1 ms apart), replays it into SQLite on both card families, and times a plain
row-per-sample SQLite insert of the same rows (channel, time, raw, value; one prepared
INSERT per row, one transaction, the session file's pragmas). Each figure is the median of
RUNS runs of the whole process (wall time, as a user waits for it). Prints one table.

    bench/replay_dbc_speed.py [CDS_HOST] [--frames 30000,300000] [--runs 3] [--extra ARGS]

CDS_HOST defaults to build/bin/cds-host; the simulated drivers are found beside it.
--extra adds replay options (--extra=--max for a cds-host that paces in real time by
default).
"""
import argparse
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

MESSAGES = 8
SIGNALS = 8


def write_dbc(path):
    with open(path, "w") as f:
        f.write('VERSION ""\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n')
        for m in range(MESSAGES):
            f.write("BO_ %d MSG%d: 8 ECU\n" % (0x100 + m, m))
            for s in range(SIGNALS):
                f.write(' SG_ S%d_%d : %d|8@1+ (1,0) [0|255] "" ECU\n' % (m, s, 8 * s))
            f.write("\n")


def write_trace(path, frames):
    with open(path, "w") as f:
        for i in range(frames):
            data = "".join("%02X" % ((i + k) & 0xFF) for k in range(SIGNALS))
            f.write("(%.6f) can0 %03X#%s\n" % (1700000000.0 + i * 0.001, 0x100 + i % MESSAGES, data))


def replay_seconds(host, trace, dbc, out, family, extra):
    begin = time.monotonic()
    result = subprocess.run([host, "replay", trace, "--dbc", dbc, "--out", out, "--force",
                             "--family", family] + extra, capture_output=True, text=True)
    seconds = time.monotonic() - begin
    if result.returncode != 0 or "ended early" in result.stdout:
        sys.exit("replay failed:\n" + result.stdout + result.stderr)
    return seconds


def insert_seconds(path, frames):
    if os.path.exists(path):
        os.remove(path)
    begin = time.monotonic()
    db = sqlite3.connect(path)
    db.execute("PRAGMA journal_mode = WAL")
    db.execute("PRAGMA synchronous = NORMAL")
    db.execute("CREATE TABLE samples(channel_id INTEGER, time_ns INTEGER, raw, value REAL)")
    rows = ((1 + s + SIGNALS * (i % MESSAGES), 1000000 * i, (i + s) & 0xFF, float((i + s) & 0xFF))
            for i in range(frames) for s in range(SIGNALS))
    with db:
        db.executemany("INSERT INTO samples VALUES (?, ?, ?, ?)", rows)
    db.close()
    return time.monotonic() - begin


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host", nargs="?", default="build/bin/cds-host")
    parser.add_argument("--frames", default="30000,300000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--extra", default="")
    args = parser.parse_args()
    print("| frames | family | replay s | replay frames/s | row insert s | insert frames/s "
          "| replay / insert |")
    print("|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as tmp:
        dbc = os.path.join(tmp, "bench.dbc")
        write_dbc(dbc)
        for frames in (int(n) for n in args.frames.split(",")):
            trace = os.path.join(tmp, "bench.log")
            write_trace(trace, frames)
            for family in ("pcan", "vector"):
                replay = []
                insert = []
                # Interleaved, so that both see the same load on a shared machine.
                for _ in range(args.runs):
                    replay.append(replay_seconds(args.host, trace, dbc,
                                                 os.path.join(tmp, "replay.sqlite"), family,
                                                 args.extra.split()))
                    insert.append(insert_seconds(os.path.join(tmp, "insert.sqlite"), frames))
                r = statistics.median(replay)
                i = statistics.median(insert)
                print("| %d | %s | %.2f | %.0f | %.2f | %.0f | %.2f |"
                      % (frames, family, r, frames / r, i, frames / i, i / r))


if __name__ == "__main__":
    main()
