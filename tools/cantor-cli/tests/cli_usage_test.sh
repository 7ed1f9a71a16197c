#!/bin/sh
# cantor-cli's command line as a new user meets it: help and usage, the request as a file or on
# standard input, and the exit codes (0 answer, 1 engine or reading error, 2 usage).
set -u
cli="$1"
source_dir="$2"
sample="$source_dir/tools/cantor-cli/samples/plan_pipeline_request.json"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL $*"; status=1; }

usage="$("$cli" --help)"
printf '{"pitch":60}' > "$work/short-note.json"

# name | exit code | stdout | stderr | arguments (stdin is empty)
check() {
    name="$1" code="$2" want_out="$3" want_err="$4"
    shift 4
    "$cli" "$@" < /dev/null > "$work/out" 2> "$work/err"
    got=$?
    [ "$got" -eq "$code" ] || fail "$name: exit $got, expected $code"
    [ "$(cat "$work/out")" = "$want_out" ] || fail "$name: stdout differs: $(head -c 300 "$work/out")"
    [ "$(cat "$work/err")" = "$want_err" ] || fail "$name: stderr differs: $(head -c 300 "$work/err")"
}
check "no command" 2 "" "$usage"
check "help" 0 "$usage" "" help
check "--help after a command" 0 "$usage" "" read Note --help
check "unknown command" 2 "" "cantor-cli: unknown command \`nope\`
$usage" nope
check "an extra argument" 2 "" "cantor-cli: unexpected argument \`more.json\`
$usage" plan_generate_full "$sample" more.json
check "an extra argument after the record" 2 "" "cantor-cli: unexpected argument \`b.json\`
$usage" read Note a.json b.json
check "no record name" 2 "" "cantor-cli: read needs RECORD
$usage" read
check "an unknown option" 2 "" "cantor-cli: unknown option \`--pretty\` for read
$usage" read Note --pretty
check "another command's option" 2 "" "cantor-cli: unknown option \`--value\` for plan_skeleton
$usage" plan_skeleton --value
check "a request file that is not there" 1 "" \
    "could not read $work/none.json: No such file or directory" plan_generate_full "$work/none.json"
check "a request file the reader refuses" 1 "" "missing field \`start\` at line 1 column 12" read Note "$work/short-note.json"

# A request file gives the same answer as the request on standard input ("-" names stdin).
for args in "plan_generate_full" "plan_sonority_report" "read PlanPipelineRequest" "read PlanPipelineRequest --value"; do
    # shellcheck disable=SC2086
    from_stdin="$("$cli" $args < "$sample")" || fail "$args < sample failed"
    # shellcheck disable=SC2086
    from_file="$("$cli" $args "$sample" < /dev/null)" || fail "$args sample failed"
    # shellcheck disable=SC2086
    from_dash="$("$cli" $args - < "$sample")" || fail "$args - failed"
    [ -n "$from_file" ] && [ "$from_file" = "$from_stdin" ] && [ "$from_dash" = "$from_stdin" ] ||
        fail "$args: the answer from the file differs from the one from stdin"
done

# The request bare or wrapped in "request" (after other members, under an escaped name) answers
# alike; a text that does not read gives the reader's error wherever the fault is.
bare="$("$cli" plan_generate_full < "$sample")" || fail "plan_generate_full < sample failed"
for wrap in '{"request":%s}' ' { "x" : ["}", {"request": 1}], "request" : %s } ' '{"requ\\u0065st":%s}'; do
    # shellcheck disable=SC2059
    printf "$wrap" "$(cat "$sample")" > "$work/wrapped.json"
    [ "$("$cli" plan_generate_full "$work/wrapped.json")" = "$bare" ] || fail "wrapped as $wrap: another answer"
done
printf '{"request":{},"x":1,}' > "$work/bad.json"
check "a wrapped request with a trailing comma" 1 "" "trailing comma at line 1 column 21" plan_generate_full "$work/bad.json"
printf '{"request":{"input":1}, "request":[' > "$work/bad.json"
check "a wrapped request cut short" 1 "" "EOF while parsing a list at line 1 column 35" plan_generate_full "$work/bad.json"
printf '{"x":"request", "input":{}}' > "$work/bad.json"
check "a bare request with a field missing" 1 "" "missing field \`melodyNotes\` at line 1 column 26" plan_generate_full "$work/bad.json"

# The usage: a line per command saying what it runs, the records read and write take, the sample.
commands="$(printf '%s\n' "$usage" | sed -n '/^commands:$/,/^$/p' | sed '1d;$d')"
[ "$(printf '%s\n' "$commands" | wc -l)" -ge 8 ] || fail "the usage lists too few commands: $commands"
printf '%s\n' "$commands" | grep -Ev '^  [a-z_]+( [^ ]+)*  +[a-z].+$' && fail "a command line says nothing of what it runs"
for name in plan_generate_full plan_pipeline_full plan_sonority_report plan_skeleton suggest_chord_alternatives read write help; do
    printf '%s\n' "$commands" | grep -q "^  $name " || fail "the usage has no line for $name"
done
listed="$(printf '%s\n' "$usage" | sed -n '/^records that read and write take:/,/^$/p' |
          sed 's/^records that read and write take://' | tr ', ' '\n\n' | grep . | sort)"
known="$("$cli" read Nope < /dev/null 2>&1 | sed 's/.*; records: //' | tr ', ' '\n\n' | grep . | sort)"
[ -n "$known" ] && [ "$listed" = "$known" ] || fail "the usage's records differ from those read takes: $listed"
path="$(printf '%s\n' "$usage" | sed -n 's/^sample request: \([^,]*\), in the source tree$/\1/p')"
[ -n "$path" ] && [ -f "$source_dir/$path" ] || fail "the usage names no sample request that exists: '$path'"
printf '%s\n' "$usage" | grep -qx "exit status: 0 answer, 1 engine or reading error, 2 usage" || fail "no exit codes"
[ "$status" -eq 0 ] && echo "all cantor-cli command-line checks passed"
exit $status
