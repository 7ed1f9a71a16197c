#!/usr/bin/env python3
"""Builds rock_corpus_prior.generated.json, the engine's chord prior, from the expanded harmonic
analyses of the rock corpus (rs200_harmony_exp/*.txt, both analysts).

Counting rules:
- A chord state is the chord root in semitones above the current key's tonic plus its triad quality
  ("maj", "min", "dim", "aug"). Roman numerals take their degree from the major scale (I 0, II 2,
  III 4, IV 5, V 7, VI 9, VII 11), raised by '#' and lowered by 'b'; upper case is major, lower case
  minor; 'o', 'h' and 'x' (diminished, half- and fully diminished sevenths) make the triad
  diminished, '+' and 'a' augmented. Figures, added notes and sevenths ('7', '64', 'd7', 's4', ...)
  do not change the triad. An applied chord X/Y is X taken in the key of Y, so V/V has root 2.
- Every chord symbol counts as one chord, and so does '.', which repeats the previous chord on a
  new beat. Bar lines and empty bars count nothing. '[X]' changes the key, '[a/b]' the meter.
- A rest 'R', an unreadable token or the end of a song ends the run of successions; a chord whose
  state is not one of the 34 states of the document also ends it and is not counted.
- Smoothing: one half is added to every count, so uni = (count + 0.5) / (chords + 17) and
  bi[a][b] = (successions a->b + 0.5) / (successions from a + 17).

The output is compact JSON: members in plain text order, numbers as the shortest decimal that
reads back to the same 64-bit float, never in exponent form.

Usage: build_rock_corpus_prior.py CORPUS_DIR OUTPUT_JSON
       build_rock_corpus_prior.py --check CORPUS_DIR EXISTING_JSON   (exit 1 when it differs)
"""
import decimal
import os
import re
import sys

STATES = sorted([
    "0:aug", "0:dim", "0:maj", "0:min", "1:dim", "1:maj", "2:dim", "2:maj", "2:min",
    "3:aug", "3:dim", "3:maj", "3:min", "4:maj", "4:min", "5:dim", "5:maj", "5:min",
    "6:dim", "6:maj", "7:aug", "7:maj", "8:dim", "8:maj", "8:min", "9:dim", "9:maj", "9:min",
    "10:dim", "10:maj", "10:min", "11:dim", "11:maj", "11:min",
])
STATE_SET = set(STATES)
assert len(STATES) == 34

DEGREES = {"I": 0, "II": 2, "III": 4, "IV": 5, "V": 7, "VI": 9, "VII": 11}
NUMERAL = re.compile(r"^([#b]*)(VII|VI|V|IV|III|II|I|vii|vi|v|iv|iii|ii|i)([^/]*)$")
SUFFIX = re.compile(r"^[0-9ohx+adsb#]*$")


def read_numeral(text):
    """(root offset, quality) of one numeral without '/', or None when it does not read."""
    m = NUMERAL.match(text)
    if not m:
        return None
    accidentals, letters, suffix = m.groups()
    if not SUFFIX.match(suffix):
        return None
    root = DEGREES[letters.upper()] + accidentals.count("#") - accidentals.count("b")
    if any(c in suffix for c in "ohx"):
        quality = "dim"
    elif "+" in suffix or "a" in suffix:
        quality = "aug"
    elif letters.isupper():
        quality = "maj"
    else:
        quality = "min"
    return root, quality


def read_chord(token):
    """State text of a chord token relative to the key, or None."""
    parts = token.split("/")
    head = read_numeral(parts[0])
    if head is None:
        return None
    root, quality = head
    for applied in parts[1:]:
        target = read_numeral(applied)
        if target is None:
            return None
        root += target[0]
    return "%d:%s" % (root % 12, quality)


def count_corpus(corpus_dir):
    uni = {s: 0 for s in STATES}
    bi = {a: {b: 0 for b in STATES} for a in STATES}
    files = sorted(f for f in os.listdir(corpus_dir) if f.endswith(".txt"))
    if not files:
        raise SystemExit("no analyses (*.txt) in " + corpus_dir)
    for name in files:
        with open(os.path.join(corpus_dir, name), encoding="utf-8", errors="replace") as handle:
            tokens = handle.read().split()
        previous = None  # state of the previous counted chord in the current run
        for token in tokens:
            if token == "|" or re.match(r"^\[[^\]]*\]$", token):
                continue  # bar line, key or meter change
            if token == ".":
                state = previous
            else:
                state = read_chord(token)
            if state is None or state not in STATE_SET:
                previous = None
                continue
            uni[state] += 1
            if previous is not None:
                bi[previous][state] += 1
            previous = state
    return uni, bi


def number_text(value):
    text = format(decimal.Decimal(repr(value)), "f")
    assert float(text) == value
    return text


def build_document(uni, bi):
    total = sum(uni.values())
    uni_part = ",".join('"%s":%s' % (s, number_text((uni[s] + 0.5) / (total + 17))) for s in STATES)
    rows = []
    for a in STATES:
        successions = sum(bi[a].values())
        row = ",".join('"%s":%s' % (b, number_text((bi[a][b] + 0.5) / (successions + 17))) for b in STATES)
        rows.append('"%s":{%s}' % (a, row))
    return '{"uni":{%s},"bi":{%s}}' % (uni_part, ",".join(rows)), total


def main():
    args = sys.argv[1:]
    check = bool(args) and args[0] == "--check"
    if check:
        args = args[1:]
    if len(args) != 2:
        raise SystemExit(__doc__)
    uni, bi = count_corpus(args[0])
    document, total = build_document(uni, bi)
    if check:
        with open(args[1], encoding="utf-8") as existing:
            if existing.read() != document:
                raise SystemExit("%s is not what the corpus gives; rebuild it" % args[1])
        print("%s matches the corpus (%d chords)" % (args[1], total))
        return
    with open(args[1], "w", encoding="utf-8", newline="") as out:
        out.write(document)
    print("counted %d chords; wrote %d bytes to %s" % (total, len(document.encode("utf-8")), args[1]))


if __name__ == "__main__":
    main()
