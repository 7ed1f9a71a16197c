#!/usr/bin/env python3
"""Writes the table of reference answers the engine's corpus test holds the tunes as written to.

    python3 tools/corpus/answer_digests.py CLI REQUESTS_DIR OUT
    python3 tools/corpus/answer_digests.py CLI REQUESTS_DIR OUT --tunes NAME,NAME...

CLI is a cantor-cli built from the engine the answers must stay equal to (the one before the bass-line
mends, 4a06554a); REQUESTS_DIR the corpus's requests as build_requests.ts writes them (without
--bass-line or --five-string). For every configuration outside Full Chords ("basic-triads") and every tune
whose lowest note is at or over F3 (MIDI 53), one line: the configuration and tune, the FNV-1a 64 digest of
the request file's bytes and that of the answer the CLI prints (without its last newline). The test tells a
request the UI now builds differently (its digest differs: the table must be written again) from an answer
the engine now writes differently.

With --tunes, only the rows of the tunes named are written, with this CLI, into the table OUT already holds;
its other rows stay as they are. The tunes whose melody sounds two notes at once (double stops, a note held
under the line) were added so, with the engine that writes against the melody's line: the engine before the
bass-line mends harmonised such a melody as two.
"""
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

FULL_CHORDS = "basic-triads"
LOW_MELODY_PITCH = 53.0


def fnv1a64(data: bytes) -> str:
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


def melody_notes(node):
    if isinstance(node, dict):
        if "melodyNotes" in node:
            return node["melodyNotes"]
        for value in node.values():
            found = melody_notes(value)
            if found is not None:
                return found
    return None


def lowest_pitch(text: bytes):
    notes = melody_notes(json.loads(text)) or []
    pitches = [n["pitch"] for n in notes if isinstance(n.get("pitch"), (int, float))]
    return min(pitches) if pitches else None


def rows_to_write(root: str):
    for style in sorted(os.listdir(root)):
        if style == FULL_CHORDS or not os.path.isdir(os.path.join(root, style)):
            continue
        for layout in sorted(os.listdir(os.path.join(root, style))):
            folder = os.path.join(root, style, layout)
            if not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                if name.endswith(".json") and ".answer." not in name:
                    yield f"{style}/{layout}/{name[:-5]}", os.path.join(folder, name)


def row_of(cli: str, key: str, path: str):
    with open(path, "rb") as f:
        text = f.read()
    lowest = lowest_pitch(text)
    if lowest is None or lowest < LOW_MELODY_PITCH:
        return None
    done = subprocess.run([cli, "plan_generate_full", path], capture_output=True, check=True)
    answer = done.stdout[:-1] if done.stdout.endswith(b"\n") else done.stdout
    return f"{key} {fnv1a64(text)} {fnv1a64(answer)}"


HEADER = (
    "# The answers of the engine before the bass-line mends (4a06554a) to the corpus's requests as\n"
    "# written, outside Full Chords, for tunes whose lowest note is at or over F3: configuration/tune,\n"
    "# FNV-1a 64 of the request file, FNV-1a 64 of the answer. Written by tools/corpus/answer_digests.py.\n"
    "# The rows of the tunes whose melody sounds two notes at once hold the answers of the engine that\n"
    "# writes against the melody's line (answer_digests.py --tunes).\n"
)


def sort_key(key: str):
    style, layout, tune = key.split("/")
    return (style, layout, tune + ".json")


def main(argv):
    tunes = None
    if len(argv) == 6 and argv[4] == "--tunes":
        tunes = set(argv[5].split(","))
    elif len(argv) != 4:
        sys.exit(__doc__)
    cli, root, out = argv[1:4]
    wanted = [kp for kp in rows_to_write(root) if tunes is None or kp[0].split("/")[-1] in tunes]
    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        rows = [row for row in pool.map(lambda kp: row_of(cli, *kp), wanted) if row is not None]
    if tunes is not None:
        with open(out, encoding="utf-8") as f:
            kept = [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]
        kept = [line for line in kept if line.split(" ")[0].split("/")[-1] not in tunes]
        rows = sorted(kept + rows, key=lambda line: sort_key(line.split(" ")[0]))
    with open(out, "w", encoding="utf-8") as f:
        f.write(HEADER)
        for row in rows:
            f.write(row + "\n")


if __name__ == "__main__":
    main(sys.argv)
