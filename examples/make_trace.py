#!/usr/bin/env python3
"""Writes demo_trace.log: four seconds of both buses of can_parameters.csv in the candump
log format, "(seconds.micro) canN ID#DATA". can0 carries the Powertrain bus, can1 the
Chassis bus. Every parameter of the file is encoded with the file's own rules (bit
position and length, byte order, sign, scale and offset, mux page), so the recording of
this trace can be checked against the values below. Two lap-beacon frames (0x7E0) cross
the line at 1.25 s and 3.05 s.

Run from anywhere: python3 examples/make_trace.py
"""
import csv
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
START = 1700000000.0
DURATION = 4.0
LAP_TIMES = (1.25, 3.05)

# Period (s), time offset (s) and interface of each frame.
FRAMES = {
    0x100: (0.010, 0.0001, "can0"),
    0x101: (0.020, 0.0003, "can0"),
    0x200: (0.010, 0.0002, "can1"),
    0x210: (0.020, 0.0004, "can1"),
    0x300: (0.050, 0.0006, "can1"),
    0x400: (0.100, 0.0008, "can1"),
    0x401: (0.100, 0.0009, "can1"),
}


def physical(name, t, page=None):
    """The value each parameter shows at time t (seconds from the start)."""
    lap = 0.5 + 0.5 * math.sin(2 * math.pi * t / 1.8)
    speed = 80 + 140 * lap
    values = {
        "EngineSpeed": 3000 + 9000 * lap,
        "CoolantTemp": 85 + round(5 * math.sin(t)),
        "ThrottlePos": round(100 * lap / 0.4) * 0.4,
        "OilPressure": 3.5 + 2 * lap,
        "FuelPressure": 4000 + 500 * lap,
        "EngineTorque": -250 + 900 * lap,
        "EngineHours": 1234.567 + t / 3600,
        "WheelSpeedFL": speed + 0.8,
        "WheelSpeedFR": speed - 0.8,
        "WheelSpeedRL": speed * 1.02,
        "WheelSpeedRR": speed * 1.03,
        "SteeringAngle": 180 * math.sin(2 * math.pi * t / 1.8 + 1),
        "BrakePressure": max(0.0, 120 * (0.3 - lap)),
        "LateralAccel": 9 * math.sin(2 * math.pi * t / 1.8 + 1),
        "TyreMuxPage": page,
        "TyrePressureFL": 1.85 + 0.02 * t,
        "TyrePressureFR": 1.86 + 0.02 * t,
        "TyrePressureRL": 1.78 + 0.02 * t,
        "TyrePressureRR": 1.79 + 0.02 * t,
        "Latitude": 52.0786 + 0.002 * math.cos(2 * math.pi * t / 1.8),
        "Longitude": -1.0169 + 0.003 * math.sin(2 * math.pi * t / 1.8),
        "GpsSpeed": speed,
        "GpsHeading": (360 * t / 1.8) % 360,
        "GpsSatellites": 11 + int(t) % 3,
    }
    return values[name]


def read_parameters():
    """Frame id -> (mux start, mux length, [parameter rows])."""
    frames = {}
    current = None
    header = False
    with open(os.path.join(HERE, "can_parameters.csv"), newline="") as f:
        for row in csv.reader(f):
            row += [""] * (30 - len(row))
            if row[0] == "CAN ID":
                header = True
                continue
            if not header or row[0] == "Bus":
                continue
            if row[0].startswith("0x"):
                if not row[5]:
                    continue
                current = int(row[0], 16)
                frames[current] = (int(row[2] or 0), int(row[3] or 0), [])
            if row[5]:
                frames[current][2].append(row)
    return frames


def place(word_le, word_be, row, raw):
    start, length = int(row[6]), int(row[7])
    raw &= (1 << length) - 1
    if row[11] == "MSB_FIRST":
        return word_le, word_be | raw << (64 - start - length)
    shift = 16 * (start // 8) + 7 - start
    return word_le | raw << shift, word_be


def raw_of(row, value):
    raw = round((value - float(row[13])) / float(row[12]))
    if row[9] == "YES" and raw < 0:
        raw += 1 << int(row[7])
    return raw


def encode(frame_id, t, index, parameters):
    mux_start, mux_length, rows = parameters[frame_id]
    page = index % 2 if mux_length else None
    word_le = (page << mux_start) if mux_length else 0
    word_be = 0
    for row in rows:
        mux = row[8]
        if mux not in ("", "-") and int(mux, 2) != page:
            continue
        word_le, word_be = place(word_le, word_be, row, raw_of(row, physical(row[5], t, page)))
    data = word_le.to_bytes(8, "little")
    data = bytes(a | b for a, b in zip(data, word_be.to_bytes(8, "big")))
    return data


def main():
    parameters = read_parameters()
    lines = []
    for frame_id, (period, offset, interface) in FRAMES.items():
        for index in range(int(round(DURATION / period))):
            t = offset + index * period
            data = encode(frame_id, t, index, parameters)
            lines.append((t, interface, "%03X#%s" % (frame_id, data.hex().upper())))
    for t in LAP_TIMES:
        lines.append((t, "can1", "7E0#0100000000000000"))
    lines.sort()
    with open(os.path.join(HERE, "demo_trace.log"), "w") as out:
        for t, interface, frame in lines:
            out.write("(%.6f) %s %s\n" % (START + t, interface, frame))


if __name__ == "__main__":
    main()
