#!/usr/bin/env bash
# What one open editor weighs: jalv.gtk3 starts with the editor under Xvfb, the panel settles, and
# the resident memory of the host and of every process of the editor's web view (its process
# group: the web view program, WebKit's web process, its network process and any other) is read
# from /proc and summed. Prints one line per process and the sum; fails when the sum is above
# LIMIT_MB (the second argument's default: none).
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" jalv_editor_weight.sh LV2_FOLDER URI [LIMIT_MB]
. "$(dirname "$0")/support.sh"
export LV2_PATH="$1"
uri="$2"
limit="${3:-}"

start_jack

# Resident set size of process $1 in kB (VmRSS), 0 when it is gone.
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# Its proportional set size in kB (pages shared with other processes counted by share).
pss_kb() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
# Its resident kB in mappings whose name matches the pattern $2.
mapped_kb() {
  awk -v pat="$2" '/^[0-9a-f]+-[0-9a-f]+ / { m = ($6 ~ pat) } m && /^Rss:/ { s += $2 } END { print s + 0 }' \
    "/proc/$1/smaps" 2>/dev/null || echo 0
}

jalv.gtk3 --jack-name lvx-weight -x "$uri" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
started+=("$jalv_pid")
colours="$(wait_for_panel "$jalv_pid")"
expect "jalv.gtk3 shows the panel ($colours colours)" [ "$colours" -ge "$panel_colours" ]
sleep 8  # the panel settles: its scripts have run and its first frames are drawn
group="$(view_group "$jalv_pid")"
expect "the editor runs its web view" [ -n "$group" ]

total=0
total_pss=0
report() {  # report PID: one line with the process's name, resident and proportional sizes
  local kb pss name
  kb="$(rss_kb "$1")"
  pss="$(pss_kb "$1")"
  name="$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | cut -c1-60)"
  printf '%8d kB  (pss %8d kB)  %6d  %s\n' "$kb" "$pss" "$1" "$name"
  total=$((total + kb))
  total_pss=$((total_pss + pss))
}
report "$jalv_pid"
# What of the host is not the plug-in's: the JACK server's shared memory it maps, and the GL
# driver its own GTK loads when it opens the display.
echo "  of the host: JACK shared memory $(($(mapped_kb "$jalv_pid" '^/dev/shm/jack') / 1024)) MB," \
  "GL driver $(($(mapped_kb "$jalv_pid" 'LLVM|_dri\.so') / 1024)) MB"
if [ -n "$group" ]; then
  for pid in $(ps -eo pid=,pgid= | awk -v g="$group" '$2 == g { print $1 }'); do report "$pid"; done
fi
echo "sum: $((total / 1024)) MB (pss $((total_pss / 1024)) MB)"
if [ -n "$limit" ]; then
  expect "one open editor weighs at most $limit MB ($((total / 1024)) MB)" [ "$((total / 1024))" -le "$limit" ]
fi
echo "$failures failed"
[ "$failures" = 0 ]
