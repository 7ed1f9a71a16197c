#!/usr/bin/env python3
"""Fails when an engine source includes a folder above its own.

The layers are the rows of the table under "## Layers" in cantor-core/src/engine/README.md, lowest
first. A file may include its own folder and any folder below it; every style family under
adapters/ is one layer, so a family may call another family's declared passes. The tests' folder
mirror is held to the same order, except that a test may run the engine end to end through the
ENTRY folders (the driver and the routes): a unit test of a lower folder needs nothing higher.

usage: check_engine_layering.py ENGINE_README SOURCES [TESTS ENTRY...]
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"engine/([^/"]+)/')
ROW = re.compile(r'^\|\s*`([a-z_]+)(?:/<family>)?/`\s*\|')


def layers(readme: Path) -> list[str]:
    order, inside = [], False
    for line in readme.read_text(encoding="utf-8").splitlines():
        if line.startswith("## "):
            inside = line.strip() == "## Layers"
            continue
        match = ROW.match(line) if inside else None
        if match:
            order.append(match.group(1))
    return order


def check(root: Path, rank: dict[str, int], entries: set[str], faults: list[str]) -> int:
    checked = 0
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h") or not path.is_file():
            continue
        parts = path.relative_to(root).parts
        folder = parts[0]
        if folder not in rank:
            # Test support, fixtures and the fuzzers serve every folder; only engine folders rank.
            if len(parts) == 1 or entries:
                continue
            faults.append(f"{path}: folder '{folder}' has no row in the layer table")
            continue
        checked += 1
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target not in rank:
                faults.append(f"{path}:{number}: includes '{target}/', which has no row in the layer table")
            elif rank[target] > rank[folder] and target not in entries:
                faults.append(f"{path}:{number}: '{folder}/' includes '{target}/', a layer above it")
    return checked


def main(argv: list[str]) -> int:
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    order = layers(Path(argv[1]))
    if not order:
        print(f"{argv[1]}: no layer table under '## Layers'", file=sys.stderr)
        return 2
    rank = {name: i for i, name in enumerate(order)}
    faults: list[str] = []
    checked = check(Path(argv[2]), rank, set(), faults)
    if len(argv) > 3:
        entries = set(argv[4:])
        unknown = entries - rank.keys()
        if unknown or not entries:
            print(f"entry folders must be rows of the layer table: {sorted(unknown) or 'none given'}", file=sys.stderr)
            return 2
        checked += check(Path(argv[3]), rank, entries, faults)
    for fault in faults:
        print(fault)
    print(f"{checked} files checked against {len(order)} layers ({', '.join(order)}): {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
