#!/usr/bin/env python3
"""Times program linkage in qrt500: SWAP and END round trips to a 300-line
program with 200 variables, with the caller's level kept in the workspace
and with a pool so small that it goes through the swap file; CHAIN from one
such program to the next; a GOSUB and an entry call of a shared library
(installed in a library file by the same job) doing the same work. Beside them a fresh qrt500 that
LOADs and RUNs the same program, the way a suite without levels would run
it: each figure per second and its ratio to the fresh job.

The time of the same job with no round trips is taken off each figure, so
start-up is left out.

Usage: run_linkage_bench.py QRT500 DEMO_DIR [--rounds N]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

LINES = 300
VARIABLES = 200


def callee_lines(first):
    """A program whose first lines are `first` and which holds LINES lines
    that name VARIABLES variables (they are not run)."""
    lines = list(first)
    number = 10 * (len(lines) + 1)
    for i in range(LINES - len(lines)):
        v = i % VARIABLES
        lines.append("%d V%d=V%d+%d" % (number, v, (v + 1) % VARIABLES, i))
        number += 10
    return ["%d %s" % (10 * (k + 1), text) for k, text in enumerate(first)] + lines[len(first):]


def run(ctx, script, env=None):
    run_env = dict(os.environ, BBENV=os.path.join(ctx.dir, "qrt.env"), BBDEBUG="Y",
                   BBPROGS=ctx.progs)
    run_env.update(env or {})
    # Each job builds its shared library afresh.
    if "BBSHLIBFILE" in run_env and os.path.exists(run_env["BBSHLIBFILE"]):
        os.remove(run_env["BBSHLIBFILE"])
    t0 = time.perf_counter()
    proc = subprocess.run([ctx.qrt500], input=script, cwd=ctx.dir, env=run_env,
                          capture_output=True, text=True, timeout=600)
    seconds = time.perf_counter() - t0
    out = proc.stdout + proc.stderr
    if "ERROR" in out:
        line = next(l for l in out.splitlines() if "ERROR" in l)
        raise RuntimeError(line.strip())
    return seconds, out


def save(ctx, name, lines, values=False):
    script = "\n".join(lines) + "\n"
    script += ("RUN\nSAVEV \"%s\"\n" if values else "SAVE \"%s\"\n") % name
    script += "BYE\n"
    run(ctx, script)


def per_second(ctx, make_script, rounds, env=None):
    """Round trips per second: the job with `rounds` of them less the job
    with none."""
    full, _ = run(ctx, make_script(rounds), env)
    empty, _ = run(ctx, make_script(0), env)
    return rounds / max(full - empty, 1e-9), full - empty


def loop_script(body, rounds):
    return "\n".join(["10 FOR I=1 TO %d" % rounds, "20 " + body, "30 NEXT I", "40 END", "RUN", "BYE"]) + "\n"


def swaps_to_disk(ctx, pool):
    """True when a SWAP at this pool writes the caller's level to the swap
    file (the level trace shows it)."""
    _, out = run(ctx, loop_script("SWAP \"SUB\"", 1), {"BBMEMPOOL": str(pool), "BBTRACE": "2"})
    return "Swapping level to disk." in out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("qrt500")
    parser.add_argument("demo")
    parser.add_argument("--rounds", type=int, default=2000)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="linkage-bench-")
    try:
        ctx = argparse.Namespace(qrt500=os.path.abspath(args.qrt500), dir=os.path.join(work, "demo"),
                                 progs=os.path.join(work, "progs"))
        shutil.copytree(args.demo, ctx.dir)
        os.mkdir(ctx.progs)
        save(ctx, "sub", callee_lines(["END"]))
        # CHAIN: two such programs that chain to each other, counting in COMMON.
        for me, other in (("ca", "CB"), ("cb", "CA")):
            save(ctx, me, callee_lines([
                "DIM C(255)", "BLOCK READ C", "C(0)=C(0)+1", "BLOCK WRITE C",
                "IF C(0)>=C(1) THEN GOTO 70", "CHAIN \"%s\"" % other, "PRINT \"CHAINED\";C(0)", "END"]))
        rounds = args.rounds

        figures = []
        rate, _ = per_second(ctx, lambda n: loop_script("SWAP \"SUB\"", n), rounds)
        figures.append(("SWAP/END, levels in memory", rate))

        pool = None
        for candidate in (110000, 120000, 140000, 160000, 200000):
            if swaps_to_disk(ctx, candidate):
                pool = candidate
                break
        if pool:
            rate, _ = per_second(ctx, lambda n: loop_script("SWAP \"SUB\"", n), rounds // 4,
                                 {"BBMEMPOOL": str(pool)})
            figures.append(("SWAP/END through the swap file (BBMEMPOOL=%d)" % pool, rate))
        else:
            figures.append(("SWAP/END through the swap file: no pool tried made it write", None))

        def chain_script(n):
            return ("DIM C(255)\nC(1)=%d\nBLOCK WRITE C\n%s\nBYE\n" %
                    (n, "CHAIN \"CA\"" if n > 0 else "PRINT 0"))
        rate, _ = per_second(ctx, chain_script, rounds)
        _, out = run(ctx, chain_script(3))
        if "CHAINED 3" not in out:
            raise RuntimeError("the CHAIN programs did not count their runs: " + out[-200:])
        figures.append(("CHAIN", rate))

        # The same work, C=C+1, behind a GOSUB and behind an entry of a shared
        # library that the job installs first.
        def gosub_script(n):
            return "\n".join(["10 FOR I=1 TO %d" % n, "20 GOSUB 100", "30 NEXT I", "40 END",
                              "100 C=C+1", "110 RETURN", "RUN", "BYE"]) + "\n"
        gosubs = rounds * 100
        gosub_rate, _ = per_second(ctx, gosub_script, gosubs)
        figures.append(("GOSUB of the same work as the entry", gosub_rate))

        def entry_script(n):
            return "\n".join(["100 C=C+1", "110 SRETURN", "SHARE \"M1\"", "ENTRY \"ADD\",100,C", "ST=9",
                              "INSTALL ST", "NEW", "10 FOR I=1 TO %d" % n, "20 ADD C", "30 NEXT I", "40 END",
                              "RUN", "BYE"]) + "\n"
        library = {"BBSHLIBFILE": os.path.join(work, "shlib"), "BBSHLIB": "65536"}
        # The file is there from the start: a missing one is warned about,
        # with a pause, at the start of the first job only.
        open(library["BBSHLIBFILE"], "wb").close()
        try:
            rate, _ = per_second(ctx, entry_script, gosubs // 10, library)
            figures.append(("entry call of a shared library (GOSUB %.1f times as fast)" % (gosub_rate / rate),
                            rate))
        except RuntimeError as e:
            figures.append(("entry call: %s" % e, None))

        # A fresh job per run of the program, as a suite without levels runs.
        fresh = []
        for _ in range(20):
            seconds, _ = run(ctx, "LOAD \"SUB\"\nRUN\nBYE\n")
            fresh.append(seconds)
        fresh_rate = 1.0 / sorted(fresh)[len(fresh) // 2]

        print("Program linkage (%d-line program with %d variables)" % (LINES, VARIABLES))
        print("  %-58s %12s %10s" % ("", "per second", "vs fresh"))
        print("  %-58s %12.0f %10s" % ("fresh qrt500: LOAD and RUN", fresh_rate, "1.0"))
        for name, rate in figures:
            if rate is None:
                print("  %-58s %12s %10s" % (name, "-", "-"))
            else:
                print("  %-58s %12.0f %10.1f" % (name, rate, rate / fresh_rate))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
