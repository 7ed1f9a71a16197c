#!/usr/bin/env python3
"""fresh.py HARNESS ANSWERS CLI [--reps N] [--cpu K] [--lengths 32,128] [--voices 4]

For each harness case (every style at the given voice count or the style's largest below it,
every side), the CPU time of one generation in the warm harness against a fresh
`cantor-cli plan_generate_full` process given the same request, both medians of N runs on
core K, as the harness measures on one core. The fresh figure includes everything the process
does: its creation, reading the request, writing the answer and its exit; an empty program's
figure is printed first, the share of that no engine change can remove.

The program is run from a copy made once: the page cache holds a file the linker has just
written in small pages, and each fresh process maps them again one by one (about 0.5 ms more a
run here), which an installed copy does not pay.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile


def child_cpu_ms(command, data, reps):
    times = []
    for _ in range(reps):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(command, input=data, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        times.append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("harness")
    parser.add_argument("answers")
    parser.add_argument("cli")
    parser.add_argument("--reps", type=int, default=31)
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--lengths", default="32,128")
    parser.add_argument("--voices", type=float, default=4)
    args = parser.parse_args()
    os.sched_setaffinity(0, {args.cpu})
    lengths = {int(x) for x in args.lengths.split(",")}

    cases = []
    for line in subprocess.run([args.harness, "--list"], capture_output=True, text=True, check=True).stdout.split("\n"):
        parts = line.split()
        if len(parts) == 3 and float(parts[1]) <= args.voices and int(parts[2]) in lengths and tuple(parts) not in cases:
            cases.append(tuple(parts))

    with tempfile.TemporaryDirectory() as folder:
        cli = shutil.copy(args.cli, os.path.join(folder, "cantor-cli"))
        empty = child_cpu_ms(["/bin/true"], b"", args.reps)
        print(f"an empty program (/bin/true, linked dynamically): {empty:.2f} ms")
        print(f"{'style':30} {'voices':>6} {'notes':>5} {'side':8} {'warm ms':>8} {'fresh ms':>9} {'ratio':>6}")
        for style, voices, notes in cases:
            for side in ("walking", "above", "below", "both"):
                request = subprocess.run([args.answers, "--request", style, voices, notes, side],
                                         capture_output=True, check=True).stdout
                sideArgs = [] if side == "walking" else ["--side", side]
                out = subprocess.run([args.harness, "--cpu", "--reps", str(args.reps), *sideArgs, "--only", style, voices, notes],
                                     capture_output=True, text=True, check=True).stdout
                warm = next(float(p[4]) for p in (l.split() for l in out.split("\n")) if len(p) >= 5 and p[2] == notes)
                fresh = child_cpu_ms([cli, "plan_generate_full"], request, args.reps)
                print(f"{style:30} {voices:>6} {notes:>5} {side:8} {warm:8.2f} {fresh:9.2f} {fresh / warm:6.2f}")
                sys.stdout.flush()


if __name__ == "__main__":
    main()
