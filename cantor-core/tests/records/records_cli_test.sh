#!/bin/sh
# Round trips through cantor-cli: the sample request is written back exactly as the golden text,
# and a malformed record prints the reader's error on stderr with exit status 1.
set -u
cli="$1"
fixtures="$2"
sample="$3"
status=0

expected="$(cat "$fixtures/plan_pipeline_request.written.json")"
for path in "" "--value"; do
    got="$("$cli" read PlanPipelineRequest $path < "$sample")" || { echo "read failed ($path)"; status=1; }
    [ "$got" = "$expected" ] || { echo "sample written back differs ($path)"; status=1; }
    again="$(printf '%s' "$got" | "$cli" read PlanPipelineRequest $path)"
    [ "$again" = "$expected" ] || { echo "second round trip differs ($path)"; status=1; }
done

check_error() {  # record, input, expected stderr, extra args
    err="$(printf '%s' "$2" | "$cli" read "$1" $4 2>&1 >/dev/null)"
    code=$?
    [ "$code" -eq 1 ] || { echo "$1: exit $code, expected 1"; status=1; }
    [ "$err" = "$3" ] || { echo "$1: got '$err', expected '$3'"; status=1; }
}
check_error Note '{"pitch":60}' 'missing field `start` at line 1 column 12' ""
check_error Note '{"pitch":60}' 'missing field `start`' "--value"
check_error PlanPipelineRequest '{"input":[]}' 'invalid type: sequence, expected struct OracleInput at line 1 column 9' ""
check_error PlanSkeletonRequest '[' 'EOF while parsing a list at line 1 column 1' ""
exit $status
