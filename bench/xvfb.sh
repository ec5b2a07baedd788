# xvfb.sh -- sourced by the window benchmarks: starts an Xvfb of our own on a free display
# (-displayfd), exports DISPLAY for it, and ends it (and removes $work) when the script exits.
work=$(mktemp -d)
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
xvfb=$!
exec 5>&-
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$work/display")
