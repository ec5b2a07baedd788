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
source "$root/bench/xvfb.sh"
SDL_AUDIODRIVER=dummy "$probe" "$presses" -- "$root/build/release/grotto" "$@"
