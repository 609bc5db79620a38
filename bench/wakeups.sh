#!/bin/sh
# How often an idle terminal wakes: kavel runs on the simulated band (headless unless
# told otherwise), and each thread's voluntary context switches, the times it went
# to sleep waiting for something, are read from /proc over a while.
#   bench/wakeups.sh [KAVEL_BINARY [SECONDS [KAVEL ARGS...]]]   (default: --headless)
set -eu
cd "$(dirname "$0")/.."
BIN=${1:-build/bin/kavel}
SECONDS_TO_RUN=${2:-10}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
[ $# -eq 0 ] && set -- --headless
[ -x "$BIN" ] || { echo "wakeups: no $BIN (build first)" >&2; exit 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$BIN" "$@" >"$WORK/out" 2>&1 </dev/null &
PID=$!
sleep 2  # start-up is not what is measured

sample() {
  for t in /proc/$PID/task/*; do
    printf '%s %s\n' "${t##*/}" "$(awk '$1 == "voluntary_ctxt_switches:" { print $2 }' "$t/status")"
  done
}
sample >"$WORK/a"
sleep "$SECONDS_TO_RUN"
sample >"$WORK/b"
kill -TERM "$PID"
wait "$PID" 2>/dev/null || true

echo "wakeups: ${SECONDS_TO_RUN} s, $*"
join "$WORK/a" "$WORK/b" | awk -v s="$SECONDS_TO_RUN" -v main="$PID" '
  { rate = ($3 - $2) / s; total += rate
    printf "  thread %s%s: %.1f a second\n", $1, ($1 == main ? " (main)" : ""), rate }
  END { printf "  all threads: %.1f a second\n", total }'
