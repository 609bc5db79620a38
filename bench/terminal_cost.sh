#!/bin/sh
# What an idle-listening terminal costs: kavel runs headless on the simulated band
# (the modem thread, the link's reader and the main loop all inside it) for a
# while, and its CPU time and resident memory are read from /proc.
# Targets: at most 3 % of one core and at most 64 MB resident. With --window first
# among the extra arguments it runs in a window on $DISPLAY instead (an Xvfb will do).
#   bench/terminal_cost.sh [KAVEL_BINARY [SECONDS [--window] [EXTRA KAVEL ARGS...]]]
set -eu
cd "$(dirname "$0")/.."
BIN=${1:-build/bin/kavel}
SECONDS_TO_RUN=${2:-60}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
WHERE=--headless
PLACE="on the simulated band"
if [ "${1:-}" = --window ]; then
  shift
  WHERE=
  PLACE="in a window on ${DISPLAY:?--window needs a DISPLAY}"
fi
CPU_TARGET=3
RSS_TARGET_KB=$((64 * 1024))

[ -x "$BIN" ] || { echo "terminal_cost: no $BIN (build first)" >&2; exit 2; }
TICKS=$(getconf CLK_TCK)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# shellcheck disable=SC2086  # WHERE is one word or none
"$BIN" $WHERE "$@" >"$WORK/out" 2>&1 </dev/null &
PID=$!

# CPU ticks (user + system) of the whole process; fields after the command name.
ticks() { sed 's/^.*) //' "/proc/$PID/stat" | awk '{ print $12 + $13 }'; }
status() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$PID/status"; }

sleep 2  # start-up (alphabet, screen, modem) is not what is measured
if ! kill -0 "$PID" 2>/dev/null; then
  echo "terminal_cost: $BIN ended at start: $(cat "$WORK/out")" >&2
  exit 2
fi
T0=$(ticks)
S0=$(date +%s.%N)
sleep "$SECONDS_TO_RUN"
T1=$(ticks)
S1=$(date +%s.%N)
RSS=$(status VmRSS)
HWM=$(status VmHWM)
kill -TERM "$PID"
wait "$PID" 2>/dev/null || true

CPU=$(awk -v t="$((T1 - T0))" -v hz="$TICKS" -v a="$S0" -v b="$S1" \
  'BEGIN { printf "%.2f", 100 * t / hz / (b - a) }')
echo "terminal_cost: ${SECONDS_TO_RUN} s ${PLACE}${*:+, $*}"
echo "  cpu       ${CPU} % of one core (target <= ${CPU_TARGET} %)"
echo "  resident  $((RSS / 1024)) MB now, $((HWM / 1024)) MB peak (target <= 64 MB)"
OK=$(awk -v c="$CPU" -v t="$CPU_TARGET" 'BEGIN { print (c <= t) ? 1 : 0 }')
if [ "$OK" -eq 1 ] && [ "$HWM" -le "$RSS_TARGET_KB" ]; then
  echo "  within targets"
else
  echo "  OVER TARGET"
  exit 1
fi
