#!/usr/bin/env python3
"""Runs the same small programs in qrt500 and in other interpreters side by
side, checks the result each one prints and prints a table of the times and
their ratio to qrt500.

Every program does the same work in every language and prints one number.
The time of a run of the program with no work (size 0) is taken off, so the
figures leave out start-up. A slow interpreter may run a smaller size; its
time is then scaled up to the full size (shown in the table). Below the
table each program's line says whether qrt500 meets its aims: 4 times as
fast as the fastest other BASIC, and at most Lua's time. Every figure is
printed with the machine's load average (one minute) taken beside it.

A program that qrt500 cannot run yet is reported with the error it printed;
the runner goes on. The exit status is 1 when an interpreter printed a wrong
result or another interpreter failed.

With --repeat N every run is made N times and the median taken, so that
a loaded machine disturbs the figures less. The runs of a program go round
the interpreters N times, each round one run of each, so that the runs
compared see about the same load.

The start-up figures time many runs of qrt500 from exec through its first
prompt and BYE, its input from a pipe, inside the demo installation and
outside any (an empty directory, no BBENV, no shared area), interleaved with runs of
`lua5.4 -e ''`; each the median of its runs.

Usage: run_interp_bench.py QRT500 DEMO_DIR [--only NAME,...] [--scale F] [--startup-runs N] [--repeat N]
"""

import argparse
import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# --- the programs -------------------------------------------------------
# Each program has a size (its loop count), a reference that computes the
# expected result in Python, and one text per interpreter with {n} for the
# size.


@functools.lru_cache(maxsize=None)
def ref_intloop(n):
    # sum of (3*i) mod 7 for i = 1..n; the residues repeat every 7 steps
    full, rest = divmod(n, 7)
    return full * 21 + sum((3 * i) % 7 for i in range(1, rest + 1))


@functools.lru_cache(maxsize=None)
def ref_strings(n):
    b = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    a = ""
    s = 0
    for i in range(1, n + 1):
        k = i % 20 + 1
        a = a + b[k - 1:k + 4]
        if len(a) > 60:
            a = a[30:]
        s += ord(a[len(a) - 3])
    return s


@functools.lru_cache(maxsize=None)
def ref_array(n):
    x = [(i * 7) % 1000 for i in range(1001)]
    for _ in range(n):
        for i in range(1, 1000):
            x[i] = (x[i - 1] + x[i + 1]) % 1000
    return sum(x)


@functools.lru_cache(maxsize=None)
def ref_gosub(n):
    full, rest = divmod(n, 5)
    return full * 10 + sum(i % 5 for i in range(1, rest + 1))


@functools.lru_cache(maxsize=None)
def ref_records(n):
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    digits = "0123456789"
    prev = "0" * 13
    c = 0
    for i in range(1, n + 1):
        k = i % 19 + 1
        j = i % 10 + 1
        # a 13-byte record: an 8-letter name, a digit, a 3-letter code, a digit
        r = letters[k - 1:k + 7] + digits[j - 1] + letters[k:k + 3] + digits[10 - j]
        if r[0:4] == "JKLM":
            c += 1
        if r[8:12] > prev[8:12]:
            c += 2
        c += ord(r[12])
        prev = r
    return c


@functools.lru_cache(maxsize=None)
def ref_matrix(n):
    t = [[0] * 11 for _ in range(21)]
    for p in range(1, n + 1):
        for i in range(1, 21):
            for j in range(1, 11):
                k = (i + j + p) % 3 + 1
                if k == 1:
                    t[i][j] += i
                elif k == 2:
                    t[i][j] += j
                elif t[i][j] > 100:
                    t[i][j] -= 100
    return sum(t[i][j] for i in range(1, 21) for j in range(1, 11))


PROGRAMS = [
    {
        "name": "integer loop",
        "size": 15000000,
        "ref": ref_intloop,
        "qrt500": """10 S = 0
20 FOR I = 1 TO {n}
30 S = S + MOD(I * 3, 7)
40 NEXT I
50 PRINT S
60 END
""",
        "bwbasic": """10 S = 0
20 FOR I = 1 TO {n}
30 S = S + (I * 3) MOD 7
40 NEXT I
50 PRINT S
60 SYSTEM
""",
        "yabasic": """s = 0
for i = 1 to {n}
  s = s + i * 3 - int(i * 3 / 7) * 7
next i
print s
""",
        "brandy": """10 S = 0
20 FOR I = 1 TO {n}
30 S = S + (I * 3) MOD 7
40 NEXT I
50 R = S
""",
        "lua5.4": """local s = 0
for i = 1, {n} do
  s = s + (i * 3) % 7
end
print(s)
""",
        "python3": """s = 0
for i in range(1, {n} + 1):
    s = s + (i * 3) % 7
print(s)
""",
    },
    {
        "name": "string building",
        "size": 2000000,
        "ref": ref_strings,
        "qrt500": """10 DIM A$(80), B$(26)
20 B$ = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
30 A$ = ""
40 S = 0
50 FOR I = 1 TO {n}
60 K = MOD(I, 20) + 1
70 A$ = A$, B$(K, K + 4)
80 IF LEN(A$) > 60 THEN A$ = A$(31, LEN(A$))
90 S = S + ASC(A$(LEN(A$) - 2, LEN(A$) - 2))
100 NEXT I
110 PRINT S
120 END
""",
        "bwbasic": """10 B$ = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
20 A$ = ""
30 S = 0
40 FOR I = 1 TO {n}
50 K = I MOD 20 + 1
60 A$ = A$ + MID$(B$, K, 5)
70 IF LEN(A$) > 60 THEN A$ = MID$(A$, 31)
80 S = S + ASC(MID$(A$, LEN(A$) - 2, 1))
90 NEXT I
100 PRINT S
110 SYSTEM
""",
        "yabasic": """b$ = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
a$ = ""
s = 0
for i = 1 to {n}
  k = i - int(i / 20) * 20 + 1
  a$ = a$ + mid$(b$, k, 5)
  if len(a$) > 60 a$ = mid$(a$, 31)
  s = s + asc(mid$(a$, len(a$) - 2, 1))
next i
print s
""",
        "brandy": """10 B$ = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
20 A$ = ""
30 S = 0
40 FOR I = 1 TO {n}
50 K = I MOD 20 + 1
60 A$ = A$ + MID$(B$, K, 5)
70 IF LEN(A$) > 60 THEN A$ = MID$(A$, 31)
80 S = S + ASC(MID$(A$, LEN(A$) - 2, 1))
90 NEXT I
100 R = S
""",
        "lua5.4": """local b = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
local a = ""
local s = 0
for i = 1, {n} do
  local k = i % 20 + 1
  a = a .. string.sub(b, k, k + 4)
  if #a > 60 then a = string.sub(a, 31) end
  s = s + string.byte(a, #a - 2)
end
print(s)
""",
        "python3": """b = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
a = ""
s = 0
for i in range(1, {n} + 1):
    k = i % 20 + 1
    a = a + b[k - 1:k + 4]
    if len(a) > 60:
        a = a[30:]
    s = s + ord(a[len(a) - 3])
print(s)
""",
    },
    {
        "name": "numeric array sweep",
        "size": 6000,
        "ref": ref_array,
        "qrt500": """10 DIM X(1000)
20 FOR I = 0 TO 1000
30 X(I) = MOD(I * 7, 1000)
40 NEXT I
50 FOR P = 1 TO {n}
60 FOR I = 1 TO 999
70 X(I) = MOD(X(I - 1) + X(I + 1), 1000)
80 NEXT I
90 NEXT P
100 S = 0
110 FOR I = 0 TO 1000
120 S = S + X(I)
130 NEXT I
140 PRINT S
150 END
""",
        "bwbasic": """10 DIM X(1000)
20 FOR I = 0 TO 1000
30 X(I) = (I * 7) MOD 1000
40 NEXT I
50 FOR P = 1 TO {n}
60 FOR I = 1 TO 999
70 X(I) = (X(I - 1) + X(I + 1)) MOD 1000
80 NEXT I
90 NEXT P
100 S = 0
110 FOR I = 0 TO 1000
120 S = S + X(I)
130 NEXT I
140 PRINT S
150 SYSTEM
""",
        "yabasic": """dim x(1000)
for i = 0 to 1000
  x(i) = i * 7 - int(i * 7 / 1000) * 1000
next i
for p = 1 to {n}
  for i = 1 to 999
    t = x(i - 1) + x(i + 1)
    x(i) = t - int(t / 1000) * 1000
  next i
next p
s = 0
for i = 0 to 1000
  s = s + x(i)
next i
print s
""",
        "brandy": """10 DIM X(1000)
20 FOR I = 0 TO 1000
30 X(I) = (I * 7) MOD 1000
40 NEXT I
50 FOR P = 1 TO {n}
60 FOR I = 1 TO 999
70 X(I) = (X(I - 1) + X(I + 1)) MOD 1000
80 NEXT I
90 NEXT P
100 S = 0
110 FOR I = 0 TO 1000
120 S = S + X(I)
130 NEXT I
140 R = S
""",
        "lua5.4": """local x = {{}}
for i = 0, 1000 do x[i] = (i * 7) % 1000 end
for p = 1, {n} do
  for i = 1, 999 do
    x[i] = (x[i - 1] + x[i + 1]) % 1000
  end
end
local s = 0
for i = 0, 1000 do s = s + x[i] end
print(s)
""",
        "python3": """x = [(i * 7) % 1000 for i in range(1001)]
for p in range({n}):
    for i in range(1, 1000):
        x[i] = (x[i - 1] + x[i + 1]) % 1000
s = 0
for i in range(1001):
    s = s + x[i]
print(s)
""",
    },
    {
        "name": "GOSUB loop",
        "size": 10000000,
        "ref": ref_gosub,
        "qrt500": """10 S = 0
20 FOR I = 1 TO {n}
30 GOSUB 100
40 NEXT I
50 PRINT S
60 END
100 S = S + MOD(I, 5)
110 RETURN
""",
        "bwbasic": """10 S = 0
20 FOR I = 1 TO {n}
30 GOSUB 100
40 NEXT I
50 PRINT S
60 SYSTEM
100 S = S + I MOD 5
110 RETURN
""",
        "yabasic": """s = 0
for i = 1 to {n}
  gosub add
next i
print s
end
label add
  s = s + i - int(i / 5) * 5
return
""",
        "brandy": """10 S = 0
20 FOR I = 1 TO {n}
30 GOSUB 100
40 NEXT I
50 R = S
60 GOTO 1000
100 S = S + I MOD 5
110 RETURN
""",
        "lua5.4": """local s = 0
local i = 0
local function add() s = s + i % 5 end
for j = 1, {n} do
  i = j
  add()
end
print(s)
""",
        "python3": """s = 0
i = 0
def add():
    global s
    s = s + i % 5
for i in range(1, {n} + 1):
    add()
print(s)
""",
    },
    {
        "name": "records",
        "size": 1000000,
        "ref": ref_records,
        "qrt500": """10 DIM R$(13), P$(13), N$(26), D$(10)
20 N$ = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
30 D$ = "0123456789"
40 P$ = "0000000000000"
50 C = 0
60 FOR I = 1 TO {n}
70 K = MOD(I, 19) + 1
80 J = MOD(I, 10) + 1
90 R$ = N$(K, K + 7), D$(J, J), N$(K + 1, K + 3), D$(11 - J, 11 - J)
100 IF R$(1, 4) = "JKLM" THEN C = C + 1
110 IF R$(9, 12) > P$(9, 12) THEN C = C + 2
120 C = C + ASC(R$(13, 13))
130 P$ = R$
140 NEXT I
150 PRINT C
160 END
""",
        "bwbasic": """10 N$ = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
20 D$ = "0123456789"
30 P$ = "0000000000000"
40 C = 0
50 FOR I = 1 TO {n}
60 K = I MOD 19 + 1
70 J = I MOD 10 + 1
80 R$ = MID$(N$, K, 8) + MID$(D$, J, 1) + MID$(N$, K + 1, 3) + MID$(D$, 11 - J, 1)
90 IF MID$(R$, 1, 4) = "JKLM" THEN C = C + 1
100 IF MID$(R$, 9, 4) > MID$(P$, 9, 4) THEN C = C + 2
110 C = C + ASC(MID$(R$, 13, 1))
120 P$ = R$
130 NEXT I
140 PRINT C
150 SYSTEM
""",
        "yabasic": """n$ = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
d$ = "0123456789"
p$ = "0000000000000"
c = 0
for i = 1 to {n}
  k = i - int(i / 19) * 19 + 1
  j = i - int(i / 10) * 10 + 1
  r$ = mid$(n$, k, 8) + mid$(d$, j, 1) + mid$(n$, k + 1, 3) + mid$(d$, 11 - j, 1)
  if mid$(r$, 1, 4) = "JKLM" c = c + 1
  if mid$(r$, 9, 4) > mid$(p$, 9, 4) c = c + 2
  c = c + asc(mid$(r$, 13, 1))
  p$ = r$
next i
print c
""",
        "brandy": """10 N$ = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
20 D$ = "0123456789"
30 P$ = "0000000000000"
40 C = 0
50 FOR I = 1 TO {n}
60 K = I MOD 19 + 1
70 J = I MOD 10 + 1
80 R$ = MID$(N$, K, 8) + MID$(D$, J, 1) + MID$(N$, K + 1, 3) + MID$(D$, 11 - J, 1)
90 IF MID$(R$, 1, 4) = "JKLM" THEN C = C + 1
100 IF MID$(R$, 9, 4) > MID$(P$, 9, 4) THEN C = C + 2
110 C = C + ASC(MID$(R$, 13, 1))
120 P$ = R$
130 NEXT I
140 R = C
""",
        "lua5.4": """local n = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
local d = "0123456789"
local p = "0000000000000"
local c = 0
for i = 1, {n} do
  local k = i % 19 + 1
  local j = i % 10 + 1
  local r = string.sub(n, k, k + 7) .. string.sub(d, j, j) .. string.sub(n, k + 1, k + 3) .. string.sub(d, 11 - j, 11 - j)
  if string.sub(r, 1, 4) == "JKLM" then c = c + 1 end
  if string.sub(r, 9, 12) > string.sub(p, 9, 12) then c = c + 2 end
  c = c + string.byte(r, 13)
  p = r
end
print(c)
""",
        "python3": """n = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
d = "0123456789"
p = "0000000000000"
c = 0
for i in range(1, {n} + 1):
    k = i % 19 + 1
    j = i % 10 + 1
    r = n[k - 1:k + 7] + d[j - 1] + n[k:k + 3] + d[10 - j]
    if r[0:4] == "JKLM":
        c = c + 1
    if r[8:12] > p[8:12]:
        c = c + 2
    c = c + ord(r[12])
    p = r
print(c)
""",
    },
    {
        "name": "matrix",
        "size": 20000,
        "ref": ref_matrix,
        "qrt500": """10 DIM T(20, 10)
20 FOR P = 1 TO {n}
30 FOR I = 1 TO 20
40 FOR J = 1 TO 10
50 K = MOD(I + J + P, 3) + 1
60 ON K GOTO 70, 90, 110
70 T(I, J) = T(I, J) + I
80 GOTO 120
90 T(I, J) = T(I, J) + J
100 GOTO 120
110 IF T(I, J) > 100 THEN T(I, J) = T(I, J) - 100
120 NEXT J
130 NEXT I
140 NEXT P
150 S = 0
160 FOR I = 1 TO 20
170 FOR J = 1 TO 10
180 S = S + T(I, J)
190 NEXT J
200 NEXT I
210 PRINT S
220 END
""",
        "bwbasic": """10 DIM T(20, 10)
20 FOR P = 1 TO {n}
30 FOR I = 1 TO 20
40 FOR J = 1 TO 10
50 K = (I + J + P) MOD 3 + 1
60 ON K GOTO 70, 90, 110
70 T(I, J) = T(I, J) + I
80 GOTO 120
90 T(I, J) = T(I, J) + J
100 GOTO 120
110 IF T(I, J) > 100 THEN T(I, J) = T(I, J) - 100
120 NEXT J
130 NEXT I
140 NEXT P
150 S = 0
160 FOR I = 1 TO 20
170 FOR J = 1 TO 10
180 S = S + T(I, J)
190 NEXT J
200 NEXT I
210 PRINT S
220 SYSTEM
""",
        "yabasic": """dim t(20, 10)
for p = 1 to {n}
  for i = 1 to 20
    for j = 1 to 10
      m = i + j + p
      k = m - int(m / 3) * 3 + 1
      on k goto one, two, three
      label one
      t(i, j) = t(i, j) + i
      goto done
      label two
      t(i, j) = t(i, j) + j
      goto done
      label three
      if t(i, j) > 100 t(i, j) = t(i, j) - 100
      label done
    next j
  next i
next p
s = 0
for i = 1 to 20
  for j = 1 to 10
    s = s + t(i, j)
  next j
next i
print s
""",
        "brandy": """10 DIM T(20, 10)
20 FOR P = 1 TO {n}
30 FOR I = 1 TO 20
40 FOR J = 1 TO 10
50 K = (I + J + P) MOD 3 + 1
60 ON K GOTO 70, 90, 110
70 T(I, J) = T(I, J) + I
80 GOTO 120
90 T(I, J) = T(I, J) + J
100 GOTO 120
110 IF T(I, J) > 100 THEN T(I, J) = T(I, J) - 100
120 NEXT J
130 NEXT I
140 NEXT P
150 S = 0
160 FOR I = 1 TO 20
170 FOR J = 1 TO 10
180 S = S + T(I, J)
190 NEXT J
200 NEXT I
210 R = S
""",
        "lua5.4": """local t = {{}}
for i = 1, 20 do
  t[i] = {{}}
  for j = 1, 10 do t[i][j] = 0 end
end
for p = 1, {n} do
  for i = 1, 20 do
    local row = t[i]
    for j = 1, 10 do
      local k = (i + j + p) % 3 + 1
      if k == 1 then
        row[j] = row[j] + i
      elseif k == 2 then
        row[j] = row[j] + j
      elseif row[j] > 100 then
        row[j] = row[j] - 100
      end
    end
  end
end
local s = 0
for i = 1, 20 do
  for j = 1, 10 do s = s + t[i][j] end
end
print(s)
""",
        "python3": """t = [[0] * 11 for _ in range(21)]
for p in range(1, {n} + 1):
    for i in range(1, 21):
        row = t[i]
        for j in range(1, 11):
            k = (i + j + p) % 3 + 1
            if k == 1:
                row[j] = row[j] + i
            elif k == 2:
                row[j] = row[j] + j
            elif row[j] > 100:
                row[j] = row[j] - 100
s = 0
for i in range(1, 21):
    for j in range(1, 11):
        s = s + t[i][j]
print(s)
""",
    },
]

# brandy (its SDL build) shows nothing on standard output: its programs
# leave the result in R, and this tail writes it to a file.
BRANDY_TAIL = """1000 F% = OPENOUT("{out}")
1010 BPUT#F%, STR$(R)
1020 CLOSE#F%
1030 QUIT
"""

# Interpreters in table order, with the fraction of the size each runs
# (bwbasic is slow enough that the full size would take minutes).
INTERPRETERS = [
    ("qrt500", 1.0),
    ("bwbasic", 0.02),
    ("yabasic", 1.0),
    ("brandy", 1.0),
    ("lua5.4", 1.0),
    ("python3", 1.0),
]

NUMBER = re.compile(r"^-?\d+(\.\d*)?([eE][-+]?\d+)?$")


class RunResult:
    def __init__(self, seconds=None, value=None, error=None):
        self.seconds = seconds
        self.value = value
        self.error = error


def last_number(text):
    for line in reversed(text.splitlines()):
        word = line.strip()
        if NUMBER.match(word):
            return float(word)
    return None


def run_qrt500(ctx, text):
    # The program is typed into the command mode line by line, then run.
    script = text + "RUN\nBYE\n"
    env = dict(os.environ, BBENV=os.path.join(ctx.demo, "qrt.env"), BBDEBUG="Y", BBPRECISION="8")
    t0 = time.perf_counter()
    proc = subprocess.run([ctx.qrt500], input=script, cwd=ctx.demo, env=env, capture_output=True, text=True,
                          timeout=ctx.timeout)
    seconds = time.perf_counter() - t0
    out = proc.stdout + proc.stderr
    lines = out.splitlines()
    for i, line in enumerate(lines):
        if line.strip().startswith("ERROR"):
            # An error while typing a line follows the echo of that line.
            typed = lines[i - 1].strip() if i > 0 else ""
            where = " (typing %s)" % typed[1:].strip() if typed.startswith("*") and typed != "* RUN" else ""
            return RunResult(seconds, None, line.strip() + where)
    # What the program printed lies between the echoed RUN and the next prompt.
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == "* RUN") + 1
    except StopIteration:
        return RunResult(seconds, None, "no RUN in the output")
    printed = []
    for line in lines[start:]:
        if line.startswith("*"):
            break
        printed.append(line)
    return RunResult(seconds, last_number("\n".join(printed)), None)


def run_file(ctx, argv, suffix, text, env=None, result_file=None):
    path = os.path.join(ctx.work, "prog" + suffix)
    with open(path, "w") as f:
        f.write(text)
    if result_file and os.path.exists(result_file):
        os.remove(result_file)
    t0 = time.perf_counter()
    proc = subprocess.run(argv + [path], cwd=ctx.work, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, errors="replace", timeout=ctx.timeout)
    seconds = time.perf_counter() - t0
    if result_file:
        if not os.path.exists(result_file):
            return RunResult(seconds, None, "no result file (exit %d)" % proc.returncode)
        with open(result_file) as f:
            out = f.read()
    else:
        out = proc.stdout
    value = last_number(out)
    if value is None:
        tail = (proc.stdout + proc.stderr).strip().splitlines()[-1:] or ["no output"]
        return RunResult(seconds, None, "exit %d: %s" % (proc.returncode, tail[0]))
    return RunResult(seconds, value, None)


def median_run(runs):
    """The run of the median time; None for no runs."""
    runs = sorted(runs, key=lambda r: r.seconds)
    return runs[len(runs) // 2] if runs else None


def program_runs(ctx, program, sizes):
    """Each interpreter's runs of program at size 0 and at its size, going
    round the interpreters ctx.repeat times. For each: the median run of
    each size, or the failed run (or "timed out") that stopped it."""
    base = {interp: [] for interp in sizes}
    sized = {interp: [] for interp in sizes}
    stopped = {}
    for _ in range(ctx.repeat):
        for interp, n in sizes.items():
            if interp in stopped:
                continue
            try:
                b = run_once(ctx, interp, program, 0)
                res = run_once(ctx, interp, program, n)
            except subprocess.TimeoutExpired:
                stopped[interp] = "timed out"
                continue
            if res.error is not None:
                stopped[interp] = res
                continue
            if b.error is None:
                base[interp].append(b)
            sized[interp].append(res)
    return {interp: stopped.get(interp) or (median_run(base[interp]), median_run(sized[interp])) for interp in sizes}


def run_once(ctx, interp, program, n):
    text = program[interp].format(n=n)
    if interp == "qrt500":
        return run_qrt500(ctx, text)
    if interp == "bwbasic":
        return run_file(ctx, ["bwbasic"], ".bas", text)
    if interp == "yabasic":
        return run_file(ctx, ["yabasic"], ".yab", text)
    if interp == "brandy":
        out = os.path.join(ctx.work, "brandy_result.txt")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy")
        return run_file(ctx, ["brandy", "-quit"], ".bas", text + BRANDY_TAIL.format(out=out), env, out)
    if interp == "lua5.4":
        return run_file(ctx, ["lua5.4"], ".lua", text)
    return run_file(ctx, [python3()], ".py", text)


def load():
    return os.getloadavg()[0]


def aim_of(name, times, at_load):
    """The goal: 4 times as fast as the fastest other BASIC, within Lua's time."""
    q = times.get("qrt500")
    if q is None:
        return "%s: qrt500 could not run it" % name
    basics = [times[b] for b in ("bwbasic", "yabasic", "brandy") if b in times]
    parts = []
    if basics:
        best = min(basics)
        parts.append("%.2fx the fastest other BASIC (aim 4x): %s" % (best / q, "met" if best >= 4 * q else "not met"))
    if "lua5.4" in times:
        lua = times["lua5.4"]
        parts.append("%.2fx Lua's time (aim at most 1x): %s" % (q / lua, "met" if q <= lua else "not met"))
    return "%s: qrt500 is %s (load %.2f)" % (name, "; ".join(parts) if parts else "alone", at_load)


def startup_times(ctx, runs):
    """Seconds per run of qrt500 from exec to its first prompt and through
    BYE, its input from a pipe, inside the installation and outside any,
    and of `lua5.4 -e ''`, measured alike and interleaved so that all see
    the same load (the median of runs), and the load after them."""
    outside = os.path.join(ctx.work, "outside")
    os.mkdir(outside)
    env = dict(os.environ, BBENV=os.path.join(ctx.demo, "qrt.env"))
    # Outside: no environment file and no shared area (a BBSHARE file that
    # does not exist gives a single-user job), the terminal definition and
    # the message files named as a user's profile would.
    bare = {k: v for k, v in os.environ.items() if k != "BBENV"}
    bare.update(BBTERM=os.path.join(ctx.demo, "ansi.tdf"), BBERM=os.path.join(ctx.demo, "BASIC.ER"),
                BBQRTERM=os.path.join(ctx.demo, "qrterm"), BBSHARE=os.path.join(outside, "none"), BBTMP=outside)
    cases = {"qrt500": ([ctx.qrt500], ctx.demo, env, "BYE\n"),
             "qrt500 outside": ([ctx.qrt500], outside, bare, "BYE\n"),
             "lua5.4": (["lua5.4", "-e", ""], ctx.work, None, "")}
    if not available("lua5.4", ctx):
        del cases["lua5.4"]
    seen = {name: [] for name in cases}
    for _ in range(runs):
        for name, (argv, cwd, run_env, text) in cases.items():
            t0 = time.perf_counter()
            r = subprocess.run(argv, input=text, cwd=cwd, env=run_env, capture_output=True, text=True,
                               timeout=ctx.timeout)
            seen[name].append(time.perf_counter() - t0)
            # A run that ended in a fatal error measured no start-up.
            if r.returncode != 0 or "Fatal" in r.stdout:
                raise SystemExit("start-up run of %s failed (status %d): %s" % (name, r.returncode, r.stdout[-300:]))
    medians = {name: sorted(t)[len(t) // 2] for name, t in seen.items()}
    medians["load"] = load()
    return medians


def python3():
    # Debian's python3 when it is there, else the one running this script.
    return "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def available(interp, ctx):
    if interp == "qrt500":
        return os.access(ctx.qrt500, os.X_OK)
    if interp == "python3":
        return True
    return shutil.which(interp) is not None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("qrt500")
    ap.add_argument("demo")
    ap.add_argument("--only", default="", help="comma-separated interpreters to run (qrt500 always runs)")
    ap.add_argument("--scale", type=float, default=1.0, help="multiply every program's size")
    ap.add_argument("--timeout", type=float, default=300.0)
    ap.add_argument("--startup-runs", type=int, default=500, help="runs of each for the start-up figures (0: none)")
    ap.add_argument("--repeat", type=int, default=3, help="runs of each program, the median counts")
    args = ap.parse_args()

    class Ctx:
        pass

    ctx = Ctx()
    ctx.qrt500 = os.path.abspath(args.qrt500)
    ctx.timeout = args.timeout
    ctx.repeat = max(1, args.repeat)
    ctx.work = tempfile.mkdtemp(prefix="qrt_interp_bench.")
    # qrt500 runs in a private copy of the demo installation.
    ctx.demo = os.path.join(ctx.work, "demo")
    shutil.copytree(args.demo, ctx.demo, symlinks=True)

    wanted = set(filter(None, args.only.split(","))) | {"qrt500"}
    interps = [(i, f) for i, f in INTERPRETERS if not args.only or i in wanted]

    rows = []
    aims = []
    start = None
    failed = False
    try:
        # No runs asked for: no start-up figures.
        if args.startup_runs > 0:
            start = startup_times(ctx, args.startup_runs)
        for program in PROGRAMS:
            size = max(1, int(program["size"] * args.scale))
            qrt_seconds = None
            times = {}
            label = program["name"]
            sizes = {interp: max(1, int(size * fraction)) for interp, fraction in interps if available(interp, ctx)}
            results = program_runs(ctx, program, sizes)
            for interp, fraction in interps:
                if interp not in sizes:
                    rows.append((label, interp, "-", "-", "%.2f" % load(), "not installed"))
                    continue
                n = sizes[interp]
                if results[interp] == "timed out":
                    rows.append((label, interp, "-", "-", "%.2f" % load(), "timed out"))
                    failed = True
                    continue
                if isinstance(results[interp], RunResult):
                    res = results[interp]
                else:
                    base, res = results[interp]
                if res.error is not None:
                    if interp == "qrt500":
                        rows.append((label, interp, "-", "-", "%.2f" % load(), "not runnable yet: " + res.error))
                    else:
                        rows.append((label, interp, "-", "-", "%.2f" % load(), "failed: " + res.error))
                        failed = True
                    continue
                net = res.seconds - (base.seconds if base is not None else 0.0)
                net = max(net, 1e-6)
                full = net * size / n
                if interp == "qrt500":
                    qrt_seconds = full
                times[interp] = full
                expected = program["ref"](n)
                ok = res.value is not None and abs(res.value - expected) <= 1e-9 * max(1.0, abs(expected))
                if not ok:
                    failed = True
                seconds = "%.3f" % full + ("" if n == size else " (x%g)" % (size / n))
                ratio = "%.2f" % (full / qrt_seconds) if qrt_seconds else "-"
                verdict = "OK" if ok else "WRONG: %s, expected %d" % (
                    "nothing" if res.value is None else "%.15g" % res.value, expected)
                rows.append((label, interp, seconds, ratio, "%.2f" % load(), verdict))
                print("  %-20s %-8s %s" % (label, interp, verdict), file=sys.stderr, flush=True)
            aims.append(aim_of(program["name"], times, load()))
    finally:
        shutil.rmtree(ctx.work, ignore_errors=True)

    head = ("program", "interpreter", "seconds", "ratio to qrt500", "load", "result")
    widths = [max(len(str(r[c])) for r in rows + [head]) for c in range(5)]
    line = "  ".join("%-*s" % (widths[c], head[c]) for c in range(5)) + "  " + head[5]
    print(line)
    print("-" * len(line))
    last = None
    for r in rows:
        if last is not None and r[0] != last:
            print()
        last = r[0]
        print("  ".join("%-*s" % (widths[c], r[c]) for c in range(5)) + "  " + r[5])
    print()
    for a in aims:
        print(a)
    if start:
        for case, where in (("qrt500", "inside the installation"), ("qrt500 outside", "outside an installation")):
            q = start[case]
            line = "start-up to the first prompt and through BYE, %s: qrt500 %.2f ms" % (where, q * 1000)
            if "lua5.4" in start:
                lua = start["lua5.4"]
                line += ", lua5.4 -e '' %.2f ms: %.2fx (aim at most 1.2x): %s" % (
                    lua * 1000, q / lua, "met" if q <= 1.2 * lua else "not met")
            print(line + " (load %.2f)" % start["load"])
    print("\nseconds: the program's run without start-up; (xN): run at 1/N of the size and scaled up.")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
