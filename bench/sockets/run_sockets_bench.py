#!/usr/bin/env python3
"""Times two exchanges over loopback between two qrt500 jobs that use the
socket package, and the same exchanges between two python3 processes, in
the same run, and prints the times and their ratio.

(a) 20,000 request and reply round trips of 100 bytes: the client sends
    100 bytes and reads until the 100 bytes of the reply are in; the server
    sends back what it reads.
(b) A stream of 50 MB: the client sends blocks of 65,536 bytes, the server
    reads until the client closes and counts the bytes.

Each side is a process of its own. A run is timed from the client's start
until the server has ended (after the client closed), and the time of the
same run with no work (0 round trips, 0 blocks) is taken off, so that the
figures leave out the start of the processes. Every figure is the median of
--repeat runs. The aim for the jobs is at most 1.5 times python3's time.

Usage: run_sockets_bench.py QRT500 DEMO_DIR [--repeat N] [--trips N] [--megabytes N]
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BLOCK = 65536
MESSAGE = 100
AIM = 1.5


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- the BASIC programs --------------------------------------------------

# A server that accepts one connection and reads blocks of size bytes until
# the client closes, doing work with each block and printing end at the end.
def server(port, size, work, end):
    return ("10 DIM B$(%d)\n"
            "20 SOCKSERV 0,%d,1,ST\n"
            "30 PRINT \"LISTENING\";ST\n"
            "40 SOCKACCEPT 0,1,ST\n"
            "50 M=%d \\ SOCKRECV 1,B$,M,ST\n"
            "60 IF ST<>0 THEN GOTO 90\n"
            "70 %s\n"
            "80 GOTO 50\n"
            "90 PRINT %s\n") % (size, port, size, work, end)


def echo_server(port):
    return server(port, MESSAGE, "SOCKSEND 1,B$,-1,ST", "\"DONE\"")


def echo_client(port, trips):
    return ("10 DIM A$(40),D$(%d),B$(%d)\n"
            "20 D$=FILL$(65,%d) \\ A$=\"127.0.0.1:%d\"\n"
            "30 SOCKCONN 0,A$,ST\n"
            "40 FOR I=1 TO %d\n"
            "50 SOCKSEND 0,D$,-1,ST\n"
            "60 G=0\n"
            "70 M=%d-G \\ SOCKRECV 0,B$,M,ST \\ G=G+M\n"
            "80 IF G<%d THEN GOTO 70\n"
            "90 NEXT I\n"
            "100 SOCKCLOSE 0\n") % (MESSAGE, MESSAGE, MESSAGE, port, trips, MESSAGE, MESSAGE)


def stream_server(port):
    return server(port, BLOCK, "T=T+M", "\"GOT\";T")


def stream_client(port, blocks):
    return ("10 DIM A$(40),D$(%d)\n"
            "20 D$=FILL$(66,%d) \\ A$=\"127.0.0.1:%d\"\n"
            "30 SOCKCONN 0,A$,ST\n"
            "40 FOR I=1 TO %d \\ SOCKSEND 0,D$,-1,ST \\ NEXT I\n"
            "50 SOCKCLOSE 0\n") % (BLOCK, BLOCK, port, blocks)


# --- the python3 programs ------------------------------------------------

PY_ECHO_SERVER = """
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", int(sys.argv[1]))); s.listen(1)
print("LISTENING", flush=True)
c, _ = s.accept()
while True:
    b = c.recv(%d)
    if not b: break
    c.sendall(b)
print("DONE", flush=True)
""" % MESSAGE

PY_ECHO_CLIENT = """
import socket, sys
c = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
d = b"A" * %d
for _ in range(int(sys.argv[2])):
    c.sendall(d)
    g = 0
    while g < %d:
        g += len(c.recv(%d - g))
c.close()
""" % (MESSAGE, MESSAGE, MESSAGE)

PY_STREAM_SERVER = """
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", int(sys.argv[1]))); s.listen(1)
print("LISTENING", flush=True)
c, _ = s.accept()
t = 0
while True:
    b = c.recv(%d)
    if not b: break
    t += len(b)
print("GOT", t, flush=True)
""" % BLOCK

PY_STREAM_CLIENT = """
import socket, sys
c = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
d = b"B" * %d
for _ in range(int(sys.argv[2])):
    c.sendall(d)
c.close()
""" % BLOCK


class Runner:
    def __init__(self, qrt500, demo, work):
        self.qrt500 = os.path.abspath(qrt500)
        self.work = work
        shutil.copytree(demo, os.path.join(work, "demo"), symlinks=True)
        self.dir = os.path.join(work, "demo")
        self.env = dict(os.environ, BBENV=os.path.join(self.dir, "qrt.env"))

    def job(self, program):
        # The program is typed at the prompt, run, and the job says BYE.
        p = subprocess.Popen([self.qrt500], cwd=self.dir, env=self.env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        p.stdin.write((program + "RUN\nBYE\n").encode())
        p.stdin.close()
        p.stdin = None
        return p

    def python(self, code, *args):
        return subprocess.Popen([sys.executable, "-c", code] + [str(a) for a in args], cwd=self.work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def wait_listening(server):
    seen = b""
    while b"LISTENING" not in seen:
        line = server.stdout.readline()
        if not line:
            raise RuntimeError("the server ended before it listened: " + seen.decode(errors="replace"))
        seen += line


# One timed run: the server started and listening, then the client; the time
# from the client's start until the server has ended. expect is what the
# server must have printed.
def timed(start_server, start_client, expect):
    server = start_server()
    wait_listening(server)
    t0 = time.perf_counter()
    client = start_client()
    out, _ = server.communicate(timeout=600)
    seconds = time.perf_counter() - t0
    client.communicate(timeout=60)
    if expect.encode() not in out.replace(b" ", b""):
        raise RuntimeError("the server printed %r, not %s" % (out[-200:], expect))
    return seconds


def median(runs, fn):
    return statistics.median(fn() for _ in range(runs))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("qrt500")
    ap.add_argument("demo")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--trips", type=int, default=20000)
    ap.add_argument("--megabytes", type=int, default=50)
    a = ap.parse_args()
    blocks = a.megabytes * 1024 * 1024 // BLOCK
    work = tempfile.mkdtemp(prefix="qrt_bench_sockets_")
    try:
        r = Runner(a.qrt500, a.demo, work)

        def jobs_echo(n):
            port = free_port()
            return timed(lambda: r.job(echo_server(port)), lambda: r.job(echo_client(port, n)), "DONE")

        def python_echo(n):
            port = free_port()
            return timed(lambda: r.python(PY_ECHO_SERVER, port), lambda: r.python(PY_ECHO_CLIENT, port, n), "DONE")

        def jobs_stream(n):
            port = free_port()
            return timed(lambda: r.job(stream_server(port)), lambda: r.job(stream_client(port, n)),
                         "GOT%d" % (n * BLOCK))

        def python_stream(n):
            port = free_port()
            return timed(lambda: r.python(PY_STREAM_SERVER, port), lambda: r.python(PY_STREAM_CLIENT, port, n),
                         "GOT%d" % (n * BLOCK))

        rows = []
        for what, jobs, py, n in (("%d round trips of %d bytes" % (a.trips, MESSAGE), jobs_echo, python_echo, a.trips),
                                  ("a stream of %d MB" % a.megabytes, jobs_stream, python_stream, blocks)):
            j = max(median(a.repeat, lambda: jobs(n)) - median(a.repeat, lambda: jobs(0)), 1e-6)
            p = max(median(a.repeat, lambda: py(n)) - median(a.repeat, lambda: py(0)), 1e-6)
            rows.append((what, j, p))
        load = os.getloadavg()[0]
        print("socket exchanges over loopback, two qrt500 jobs beside two python3 processes "
              "(median of %d, start-up taken off; load %.2f)" % (a.repeat, load))
        print("  %-32s %10s %10s %7s  %s" % ("exchange", "jobs s", "python s", "ratio", "aim (<= %.1f)" % AIM))
        for what, j, p in rows:
            ratio = j / p
            print("  %-32s %10.3f %10.3f %7.2f  %s" % (what, j, p, ratio, "met" if ratio <= AIM else "not met"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
