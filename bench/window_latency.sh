#!/usr/bin/env bash
# window_latency.sh -- the window host's first picture and key-to-screen latency, measured
# from outside on an Xvfb of its own (no vsync: the display adds nothing).
# Usage: bench/window_latency.sh [PRESSES] [GROTTO ARGS...]
# Runs build/release/bench/grotto_window_probe around build/release/grotto (SDL's dummy
# audio driver); see window_probe.cpp for what is measured.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
probe=$root/build/release/bench/grotto_window_probe
presses=${1:-10}
shift || true
[ -x "$probe" ] || { echo "window_latency.sh: build first (./test; needs libxtst-dev)" >&2; exit 1; }
work=$(mktemp -d)
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
xvfb=$!
exec 5>&-
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$work/display")
SDL_AUDIODRIVER=dummy "$probe" "$presses" -- "$root/build/release/grotto" "$@"
