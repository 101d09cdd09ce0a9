#!/usr/bin/env python3
"""Packs and unpacks one 10-field big-endian record N times (1,000,000 by
default) in qrt500, in Lua 5.4 (string.pack and string.unpack) and in
python3 (struct, its layout compiled once), checks the sum each one prints
and prints each time and its ratio to qrt500's. The time of a run with no
records is taken off, so the figures leave out start-up.

The record: a 4-byte and a 2-byte signed integer, a byte, an 8-byte and a
6-byte string, a 4-byte signed, a 2-byte unsigned and a 2-byte signed
integer, a 4-byte string and a 4-byte unsigned integer: 37 bytes.

Aim: qrt500 within 2 times Lua's time.

Usage: run_pack_bench.py QRT500 DEMO_DIR [--records N]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

QRT500 = """10 DIM R$[37],A$[8],B$[6],C$[4]
20 R$=FILL$(0,37)
30 S=0
40 FOR I=1 TO {n}
50 PACK "I4 I2 B S8 A6 L C I2 S4 E",R$,I,7,3,"ABCDEFGH","XYZ",-I,500,-2,"WXYZ",I
60 UNPACK "I4 I2 B S8 A6 L C I2 S4 E",R$,X1,X2,X3,A$,B$,X6,X7,X8,C$,X10
70 S=S+X1+X3+X7+X6+X10
80 NEXT I
90 PRINT S
100 END
"""

LUA = """local fmt = ">i4i2Bc8c6i4I2i2c4I4"
local pack, unpack = string.pack, string.unpack
local s = 0
for i = 1, {n} do
  local r = pack(fmt, i, 7, 3, "ABCDEFGH", "XYZ", -i, 500, -2, "WXYZ", i)
  local x1, x2, x3, a, b, x6, x7, x8, c, x10 = unpack(fmt, r)
  s = s + x1 + x3 + x7 + x6 + x10
end
print(s)
"""

PYTHON = """import struct
layout = struct.Struct(">ihB8s6siHh4sI")
pack, unpack = layout.pack, layout.unpack
s = 0
for i in range(1, {n} + 1):
    r = pack(i, 7, 3, b"ABCDEFGH", b"XYZ", -i, 500, -2, b"WXYZ", i)
    x1, x2, x3, a, b, x6, x7, x8, c, x10 = unpack(r)
    s += x1 + x3 + x7 + x6 + x10
print(s)
"""


def expected(n):
    # x1 + x6 cancel; x3 + x7 is 503 a record; x10 is i.
    return 503 * n + n * (n + 1) // 2


def last_integer(text):
    for line in reversed(text.splitlines()):
        word = line.strip()
        if re.fullmatch(r"-?\d+", word):
            return int(word)
    return None


def run_qrt500(qrt500, demo, n, timeout):
    script = QRT500.format(n=n) + "RUN\nBYE\n"
    env = dict(os.environ, BBENV=os.path.join(demo, "qrt.env"), BBDEBUG="Y", BBPRECISION="8")
    t0 = time.perf_counter()
    proc = subprocess.run([qrt500], input=script, cwd=demo, env=env, capture_output=True, text=True,
                          timeout=timeout)
    seconds = time.perf_counter() - t0
    lines = (proc.stdout + proc.stderr).splitlines()
    for line in lines:
        if line.strip().startswith("ERROR"):
            return seconds, None, line.strip()
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == "* RUN") + 1
    except StopIteration:
        return seconds, None, "no RUN in the output"
    printed = []
    for line in lines[start:]:
        if line.startswith("*"):
            break
        printed.append(line)
    return seconds, last_integer("\n".join(printed)), None


def run_file(argv, work, suffix, text, timeout):
    path = os.path.join(work, "prog" + suffix)
    with open(path, "w") as f:
        f.write(text)
    t0 = time.perf_counter()
    proc = subprocess.run(argv + [path], cwd=work, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=timeout)
    seconds = time.perf_counter() - t0
    value = last_integer(proc.stdout)
    if value is None:
        return seconds, None, "exit %d: %s" % (proc.returncode, (proc.stderr.strip().splitlines() or [""])[-1])
    return seconds, value, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("qrt500")
    ap.add_argument("demo")
    ap.add_argument("--records", type=int, default=1000000)
    ap.add_argument("--timeout", type=float, default=600.0)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="qrt_pack_bench.")
    demo = os.path.join(work, "demo")
    shutil.copytree(args.demo, demo, symlinks=True)
    python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
    runners = {
        "qrt500": lambda n: run_qrt500(os.path.abspath(args.qrt500), demo, n, args.timeout),
        "lua5.4": lambda n: run_file(["lua5.4"], work, ".lua", LUA.format(n=n), args.timeout),
        "python3": lambda n: run_file([python], work, ".py", PYTHON.format(n=n), args.timeout),
    }
    times = {}
    failed = False
    print("PACK and UNPACK of a 10-field, 37-byte record, %d times" % args.records)
    print("%-10s %12s %14s" % ("", "seconds", "qrt500 / it"))
    try:
        for name, run in runners.items():
            if name == "lua5.4" and shutil.which("lua5.4") is None:
                print("%-10s %12s" % (name, "not installed"))
                continue
            base, _, error = run(0)
            if error is None:
                seconds, value, error = run(args.records)
            if error is not None:
                print("%-10s %12s  %s" % (name, "failed", error))
                failed = True
                continue
            if value != expected(args.records):
                print("%-10s %12s  printed %s, not %d" % (name, "wrong", value, expected(args.records)))
                failed = True
                continue
            times[name] = max(seconds - base, 1e-9)
        q = times.get("qrt500")
        for name, t in times.items():
            ratio = "%.2f" % (q / t) if q else "-"
            print("%-10s %12.3f %14s" % (name, t, ratio))
        if q and "lua5.4" in times:
            lua = times["lua5.4"]
            print("qrt500 takes %.2fx Lua's time (aim at most 2x): %s" % (q / lua, "met" if q <= 2 * lua else "not met"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
