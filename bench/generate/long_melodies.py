#!/usr/bin/env python3
"""long_melodies.py ANSWERS CLI [--notes 1000] [--jobs 3] [--shapes walking,leaping,chromatic,held]
                   [--voices 1-6] [--styles a,b] [--keep DIR]

The long-melody figures: a fresh `cantor-cli plan_generate_full` process for every shipped style,
every voice count from one to six and every side (the walking request's own placement, "above",
"below", "both"), on melodies of each shape (generate_full_answers --shape), JOBS at a time. Prints a
line a case (shape, style, voices, side, wall and CPU seconds), then per shape and over all the
slowest cases and how many answer within half a second. ANSWERS is a build's generate_full_answers
(it writes the requests; they do not depend on the engine), CLI the cantor-cli measured. --keep
writes every answer into DIR, so that two builds' answers can be compared whole.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import time

SIDES = ("walking", "above", "below", "both")


def style_ids(answers):
    out = subprocess.run([answers, "--list"], capture_output=True, text=True, check=True).stdout
    ids = []
    for line in out.split("\n"):
        parts = line.split()
        if parts and parts[0] not in ids:
            ids.append(parts[0])
    return ids


def run(cli, request, answer):
    with open(request, "rb") as data, open(answer, "wb") as out:
        start = time.monotonic()
        child = subprocess.Popen([cli, "plan_generate_full"], stdin=data, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, child.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("answers")
    parser.add_argument("cli")
    parser.add_argument("--notes", default="1000")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--shapes", default="walking,leaping,chromatic,held")
    parser.add_argument("--voices", default="1-6")
    parser.add_argument("--styles", default="")
    parser.add_argument("--keep")
    args = parser.parse_args()
    low, _, high = args.voices.partition("-")
    voice_counts = range(int(low), int(high or low) + 1)
    styles = args.styles.split(",") if args.styles else style_ids(args.answers)
    shapes = args.shapes.split(",")

    with tempfile.TemporaryDirectory() as folder:
        keep = args.keep or folder
        os.makedirs(keep, exist_ok=True)
        cases = []
        for shape in shapes:
            for style in styles:
                for voices in voice_counts:
                    for side in SIDES:
                        name = f"{shape}.{style}.{voices}.{side}"
                        request = os.path.join(folder, name + ".request.json")
                        with open(request, "wb") as f:
                            f.write(subprocess.run([args.answers, "--shape", shape, "--request", style, str(voices),
                                                    args.notes, side], capture_output=True, check=True).stdout)
                        cases.append((shape, style, voices, side, request, os.path.join(keep, name + ".json")))
        results = {}
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = {pool.submit(run, args.cli, c[4], c[5]): c for c in cases}
            for future in concurrent.futures.as_completed(futures):
                results[futures[future][:4]] = future.result()
        print(f"{'shape':10} {'style':30} {'voices':>6} {'side':8} {'wall s':>7} {'cpu s':>7}")
        for c in cases:
            wall, cpu, code = results[c[:4]]
            failed = "" if code == 0 else f"  exit {code}"
            print(f"{c[0]:10} {c[1]:30} {c[2]:6} {c[3]:8} {wall:7.3f} {cpu:7.3f}{failed}")
        print()
        for shape in shapes + ["all"]:
            mine = [c[:4] for c in cases if shape == "all" or c[0] == shape]
            mine.sort(key=lambda k: -results[k][0])
            fast = sum(1 for k in mine if results[k][0] < 0.5)
            slowest = ", ".join(f"{k[1]} {k[2]} {k[3]}{'' if shape != 'all' else ' ' + k[0]} {results[k][0]:.2f} s"
                                for k in mine[:3])
            print(f"{shape}: {fast} of {len(mine)} under half a second; slowest {slowest}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
