#!/bin/sh
# The idle cost of the standalone program: starts the built program under an Xvfb of its own
# with a fresh home, lets it settle, and reports the CPU time it takes over a period with its
# window shown and again with its window unmapped (as a minimised window is).
#
#   bench/idle_cpu.sh [build folder] [display number]
#
# SETTLE and PERIOD (seconds, default 10 and 30) set the waits. Needs Xvfb and xdotool.
set -eu

build="${1:-build}"
display=":${2:-97}"
settle="${SETTLE:-10}"
period="${PERIOD:-30}"
program="$build/Tamberlo_artefacts/Release/Standalone/Tamberlo"

[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

home=$(mktemp -d)
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""

finish() {
    [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
    rm -rf "$home"
}
trap finish EXIT INT TERM

export DISPLAY="$display"
tries=0
until xdpyinfo >/dev/null 2>&1 || xdotool getmouselocation >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done

HOME="$home" "$program" >/dev/null 2>&1 &
app=$!

window=""
tries=0
while [ -z "$window" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { echo "the program showed no window" >&2; exit 1; }
    sleep 0.1
    window=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n 1 || true)
done

ticks=$(getconf CLK_TCK)

# utime + stime of the whole process, in clock ticks.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$app/stat"
}

measure() {
    before=$(cpu_ticks)
    sleep "$period"
    after=$(cpu_ticks)
    awk -v d="$((after - before))" -v t="$ticks" -v p="$period" 'BEGIN { printf "%.2f", 100.0 * d / t / p }'
}

# The pointer away from the window: no hover.
xdotool mousemove 1599 999
sleep "$settle"
shown=$(measure)
echo "window shown:    $shown % of a core over $period s"

xdotool windowunmap "$window"
sleep 2
unmapped=$(measure)
echo "window unmapped: $unmapped % of a core over $period s"

xdotool windowmap "$window"
