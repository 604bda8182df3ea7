#!/usr/bin/env python3
"""Times two whole commands in turn, A B A B ..., and gives the ratio A/B pair by pair.

usage: pair.py [-n RUNS] [--prepare-a CMD] [--prepare-b CMD] [--label-a L] [--label-b L]
               --a CMD [--b CMD]

Each command is a shell command line (run by /bin/sh). A prepare command runs before
each run of its command, untimed (to lay a message folder anew, say); one warm-up
round comes first and is not counted. The times are the kernel's own accounting of
the finished child (user and system seconds; the peak resident memory as
/usr/bin/time reports it) and the wall time
around it. Medians are printed, and the median of the pairwise wall-time ratios,
which holds when the machine's speed drifts during the runs.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(command, memory_file):
    # The peak memory comes from /usr/bin/time: a child forked from this interpreter
    # would start its count at the interpreter's own size.
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", memory_file, "/bin/sh", "-c", command],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        print("note: exit status %d from: %s" % (os.waitstatus_to_exitcode(status), command),
              file=sys.stderr)
    with open(memory_file) as got:
        rss = int(got.read().split()[-1])
    return {"wall": wall, "user": usage.ru_utime, "sys": usage.ru_stime, "rss": rss}


def prepare(command):
    if command:
        subprocess.run(["/bin/sh", "-c", command], check=True)


def summary(label, runs):
    med = {k: statistics.median(r[k] for r in runs) for k in ("wall", "user", "sys", "rss")}
    print("%-28s wall %8.4f s  user %7.4f  sys %7.4f  peak %7d kB   (median of %d)"
          % (label, med["wall"], med["user"], med["sys"], med["rss"], len(runs)))
    return med


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-n", type=int, default=5)
    parser.add_argument("--a", required=True)
    parser.add_argument("--b")
    parser.add_argument("--prepare-a", default="")
    parser.add_argument("--prepare-b", default="")
    parser.add_argument("--label-a", default="A")
    parser.add_argument("--label-b", default="B")
    args = parser.parse_args()

    memory_file = tempfile.mktemp(prefix="pair_memory_")
    runs_a, runs_b = [], []
    for round_number in range(args.n + 1):
        prepare(args.prepare_a)
        a = run_once(args.a, memory_file)
        b = None
        if args.b:
            prepare(args.prepare_b)
            b = run_once(args.b, memory_file)
        if round_number == 0:
            continue   # the warm-up
        runs_a.append(a)
        if b:
            runs_b.append(b)

    if os.path.exists(memory_file):
        os.unlink(memory_file)
    summary(args.label_a, runs_a)
    if runs_b:
        summary(args.label_b, runs_b)
        ratios = sorted(a["wall"] / b["wall"] for a, b in zip(runs_a, runs_b))
        print("%-28s %.3f (min %.3f, max %.3f)" % ("wall ratio A/B, median", statistics.median(ratios),
                                                   ratios[0], ratios[-1]))


if __name__ == "__main__":
    main()
