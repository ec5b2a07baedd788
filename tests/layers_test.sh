#!/usr/bin/env bash
# layers_test.sh -- the layer check catches each kind of violation: every case below
# is injected into a fresh copy of the tree and must make tests/layers.sh fail with
# its message; the copy untouched must pass.
# Usage: tests/layers_test.sh [ROOT [COMPILE_COMMANDS]]
set -u
root=$(cd "${1:-$(dirname "$0")/..}" && pwd) || exit 2
db=${2:-$root/build/release/compile_commands.json}
[ -f "$db" ] || { echo "layers_test: no compile database at $db"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# copy NAME: a copy of the sources in $work/NAME, with the compile database pointing
# into it.
copy() {
  local to=$work/$1
  mkdir -p "$to"
  tar -C "$root" --exclude=./build --exclude=./.git --exclude=./fuzz/corpus --exclude=./docs -cf - . | tar -C "$to" -xf -
  sed "s#$root#$to#g" "$db" >"$to/compile_commands.json"
}

# inject FILE LINE: LINE becomes the first line of FILE in the copy at $here.
inject() { sed -i "1i $2" "$here/$1"; }

status=0
check() {  # check NAME EXPECTED-MESSAGE: the check on the copy must fail with it
  local out rc
  out=$("$root/tests/layers.sh" "$here" "$here/compile_commands.json" 2>&1)
  rc=$?
  if [ "$rc" != 1 ] || ! grep -qF -- "$2" <<<"$out"; then
    echo "FAIL $1: status $rc, wanted 1 with '$2'; got:"
    echo "$out" | head -10
    status=1
  else
    echo "ok   $1"
  fi
}

here=$work/clean; copy clean
if out=$("$root/tests/layers.sh" "$here" "$here/compile_commands.json" 2>&1); then echo "ok   the tree as it is"
else echo "FAIL the tree as it is:"; echo "$out"; status=1; fi

here=$work/a; copy a; inject core/world.cpp '#include "platform/system.h"'
check "the program includes platform/system.h" "core/world.cpp:1: the program includes the host side of the platform"

here=$work/b; copy b
inject platform/arena.h '#include "platform/system.h"'
inject render/render.cpp '#include "platform/arena.h"'
check "the program gets platform/system.h through a header" "render/render.cpp: the program includes the host side of the platform (it pulls the machine in): platform/system.h"

here=$work/c; copy c; inject sound/voice.cpp '#include "platform/program.h"'
check "the program's entry header outside core/main.cpp" "sound/voice.cpp:1: the program entry header outside core/main.cpp"

here=$work/d; copy d; inject display/vga.cpp '# include "machine/pc.h"'
check "# include with a space" "write #include without a space"
check "# include with a space, seen through the headers" "display/vga.cpp: the program reaches past the platform: machine/pc.h"

here=$work/e; copy e; inject host/session/session.cpp '#include "core/world.h"'
check "the host includes a program header" "host/session/session.cpp:1: the host touches the program: core/world.h"

here=$work/f; copy f; echo "audio" >>"$here/program-folders"
check "a program folder that does not exist" "program-folders names 'audio', which is not a folder"

here=$work/g; copy g; inject machine/pic.cpp '#include "platform/platform.h"'
check "the machine includes the platform" "machine/pic.cpp:1: the machine knows its users"

here=$work/h; copy h; inject interrupts/misc.cpp '#include <SDL2/SDL.h>'
check "the program includes SDL" "interrupts/misc.cpp:1: the program reaches past the platform: SDL2/SDL.h"

here=$work/i; copy i; inject platform/arena.cpp '#include "host/session/options.h"'
check "the platform includes a host header" "platform/arena.cpp:1: the platform knows its users"
here=$work/j; copy j; inject host/headless/headless.cpp '#include "host/window/frames.h"'
check "the headless host includes the window's" "host/headless/headless.cpp:1: one host includes another: host/window/frames.h"

here=$work/k; copy k
inject host/session/keyfile.h '#include "host/headless/headless.h"'
inject host/window/audio.cpp '#include "host/session/keyfile.h"'
check "the window gets the headless host through the session" "host/window/audio.cpp: one host includes another: host/headless/headless.h"
check "the session includes a host" "host/session/keyfile.h:1: what the hosts share knows a host: host/headless/headless.h"

here=$work/l; copy l; inject host/media/scale.cpp '#include "host/session/script.h"'
check "media includes the session" "host/media/scale.cpp:1: recording and encoding know their users: host/session/script.h"

here=$work/m; copy m; inject lib/files/wav.cpp '#include "machine/clock.h"'
check "a shared library includes the machine" "lib/files/wav.cpp:1: a shared library knows its users: machine/clock.h"

here=$work/n; copy n; inject core/world.cpp '#include "lib/files/output.h"'
check "the program includes a shared library" "core/world.cpp:1: the program reaches past the platform: lib/files/output.h"
exit $status
