#!/usr/bin/env bash
# check_answers.sh ANSWERS RECORDING [--record] [--lengths N,N,...] [--shape SHAPE] [JOBS]
# ANSWERS is a build's generate_full_answers. With --record, writes its digest of every harness
# request's answer (every style at 4 voices and its largest count, every side, 32, 128, 256 and
# 5,000 notes by default; --shape takes another melody shape than the walking one) to RECORDING;
# without, compares them with RECORDING and names the cases that differ. Record with the build of
# the commit to compare against, before changing the engine.
# generate_full_harness --answer STYLE VOICES NOTES prints one case's whole answer, to see how it differs.
# generate_full runs the request check: while its bound on melody notes is below 5,000, those cases
# record the refusal unless both builds are made with it raised.
set -euo pipefail
answers="$1"
recording="$2"
shift 2
record=0
lengths=32,128,256,5000
shape=walking
jobs=3
while (($#)); do
  case "$1" in
    --record) record=1 ;;
    --lengths) lengths="$2"; shift ;;
    --shape) shape="$2"; shift ;;
    *) jobs="$1" ;;
  esac
  shift
done
out="${TMPDIR:-/tmp}/answers.$$"
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT
"$answers" --list | awk '{ print NR, $0 }' |
  xargs -P "$jobs" -L 1 sh -c '"$0" --only "$5" "$6" "$7" --lengths "$1" --shape "$2" > "$3/$4"' "$answers" "$lengths" "$shape" "$out"
got="$out/all"
n=$("$answers" --list | wc -l)
for i in $(seq 1 "$n"); do cat "$out/$i"; done > "$got"
if ((record)); then
  cp "$got" "$recording"
  echo "recorded $(wc -l < "$got") answers in $recording"
  exit 0
fi
# Compare only the lengths asked for, so a quick run checks part of a full recording.
want="$out/want"
awk -v lengths="$lengths" 'BEGIN { n = split(lengths, l, ","); for (i = 1; i <= n; i++) keep[l[i]] = 1 } keep[$3]' \
  "$recording" > "$want"
if diff "$want" "$got" > "$out/diff"; then
  echo "$(wc -l < "$got") answers identical"
else
  echo "answers differ (recorded <, this build >):"
  cat "$out/diff"
  exit 1
fi
