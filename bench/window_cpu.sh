#!/usr/bin/env bash
# window_cpu.sh -- CPU time of the window host's threads at rest, under Xvfb, per presenting path.
#
# Usage: bench/window_cpu.sh [SECONDS] [PATH...]
#   SECONDS  measured after a 10 s start (default 10)
#   PATH     xserver (the X server's scaling: grotto's own choice under a software GL
#            driver), surface (the window's surface, --present surface), opengl,
#            opengl-1 (llvmpipe with one thread), opengles2, software (SDL's own
#            software renderer); default: all of them
# Runs build/release/grotto on an Xvfb of its own with SDL's dummy audio driver and
# holds a key, Left by default (the view turns, so every frame is new: 60 frames a
# second; WINDOW_KEY=Up flies forward instead, faster and faster), and reads every
# thread's time on the CPU from /proc/PID/task/*/schedstat over the second 10 s. Prints, in % of one core: grotto's own threads (the SDL main
# thread, the CPU thread, SDL's audio thread), the GL driver's threads (llvmpipe, the
# software rasteriser), the rest, and the process's total; and the frames shown a
# second (grotto --stats); and, apart, the X server's own time (Xvfb), where the
# xserver path's scaling runs. GROTTO_ARGS adds options (--scale 2, say); GROTTO runs
# another build's executable (to compare two).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
grotto=${GROTTO:-$root/build/release/grotto}
seconds=${1:-10}
key=${WINDOW_KEY:-Left}
shift || true
paths=${*:-xserver surface opengl opengl-1 opengles2 software}
[ -x "$grotto" ] || { echo "window_cpu.sh: build first (./test)" >&2; exit 1; }
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "window_cpu.sh: needs $tool (apt-get install xvfb xdotool)" >&2; exit 1; }
done

source "$root/bench/xvfb.sh"

# One line per thread: tid, name, nanoseconds on a CPU.
snapshot() {
  for t in /proc/"$1"/task/*; do
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' _ <"$t/comm")" "$(cut -d' ' -f1 "$t/schedstat")"
  done 2>/dev/null
}

# The X server's time on a CPU, in clock ticks.
server_ticks() { awk '{ print $14 + $15 }' /proc/"$xvfb"/stat; }
hz=$(getconf CLK_TCK)

printf '%-10s %7s %7s %7s %7s %9s %7s %7s %9s %8s\n' path main cpu audio grotto gl-driver other total frames/s X-server
for path in $paths; do
  args=()
  case $path in
    xserver) env=() ;;
    surface) env=(); args=(--present surface) ;;
    opengl) env=(SDL_RENDER_DRIVER=opengl) ;;
    opengl-1) env=(SDL_RENDER_DRIVER=opengl LP_NUM_THREADS=1) ;;
    opengles2) env=(SDL_RENDER_DRIVER=opengles2) ;;
    software) env=(SDL_RENDER_DRIVER=software) ;;
    *) echo "window_cpu.sh: unknown path $path" >&2; exit 1 ;;
  esac
  env "${env[@]}" SDL_AUDIODRIVER=dummy "$grotto" --stats "${args[@]}" ${GROTTO_ARGS:-} >/dev/null 2>"$work/err" &
  pid=$!
  sleep 1
  xdotool keydown "$key"
  sleep 9
  snapshot $pid >"$work/a"
  x0=$(server_ticks)
  sleep "$seconds"
  snapshot $pid >"$work/b"
  x1=$(server_ticks)
  xdotool keyup "$key"
  kill -TERM $pid
  wait $pid || true
  fps=$(grep -o '[0-9.]* frames shown a second' "$work/err" | sed -n 2p | cut -d' ' -f1)
  awk -v pid="$pid" -v secs="$seconds" -v path="$path" -v fps="${fps:--}" -v server="$(( (x1 - x0) * 100 ))" -v hz="$hz" '
    NR == FNR { start[$1] = $3; next }
    {
      pct = ($3 - start[$1]) / (secs * 1e7)   # ns over the stretch, as % of one core
      if ($1 == pid) main += pct   # the main thread, where SDL runs
      else if ($2 == "cpu") cpu += pct
      else if ($2 ~ /^SDLAudio/) audio += pct
      else if ($2 ~ /^llvmpipe|^softpipe|^lp_/) gl += pct
      else other += pct
      total += pct
    }
    END { printf "%-10s %7.2f %7.2f %7.2f %7.2f %9.2f %7.2f %7.2f %9s %8.2f\n", path, main, cpu, audio, main + cpu + audio, gl, other, total, fps, server / (hz * secs) }
  ' "$work/a" "$work/b"
done
