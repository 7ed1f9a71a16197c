#!/usr/bin/env bash
# answers.sh HARNESS record|check DIR [JOBS]: the whole answers of long requests, for speed work that
# must not change a byte. "record" writes one file a case into DIR (run it with main's build);
# "check" answers the same cases again and names every case whose bytes differ. The cases: every
# style at its first and largest voice count of the harness, with the walking request's own
# placement and "above", "below" and "both", on walking melodies of 32, 128, 256 and 5,000 notes
# (LENGTHS="32 128" picks others). generate_full runs the request check: while its bound on melody
# notes is below 5,000, those cases record the refusal unless the harness is built with it raised.
set -euo pipefail
harness="$1"
mode="$2"
dir="$3"
jobs="${4:-3}"
lengths="${LENGTHS:-32 128 256 5000}"
case "$mode" in record|check) ;; *) echo "usage: answers.sh HARNESS record|check DIR [JOBS]" >&2; exit 2 ;; esac
out="$dir"
if [[ "$mode" == check ]]; then out=$(mktemp -d); trap 'rm -rf "$out"' EXIT; fi
mkdir -p "$out"
# answer HARNESS OUT STYLE VOICES NOTES SIDE
answer() {
  local side_args=()
  [[ "$6" != default ]] && side_args=(--side "$6")
  "$1" "${side_args[@]}" --answer "$3" "$4" "$5" > "$2/$3.$4.$6.$5.json"
}
export -f answer
"$harness" --list | awk '{print $1, $2}' | uniq | while read -r style voices; do
  for side in default above below both; do
    for notes in $lengths; do echo "$style $voices $notes $side"; done
  done
done | sort -k3,3nr | xargs -P "$jobs" -L 1 bash -c 'answer "$0" "$@"' "$harness" "$out"
if [[ "$mode" == record ]]; then
  echo "recorded $(ls "$out" | wc -l) answers in $out"
  exit 0
fi
failed=0
for file in "$out"/*.json; do
  name=$(basename "$file")
  if ! cmp -s "$file" "$dir/$name"; then echo "differs: $name"; failed=1; fi
done
[[ $failed == 0 ]] && echo "all $(ls "$out" | wc -l) answers byte-identical"
exit $failed
