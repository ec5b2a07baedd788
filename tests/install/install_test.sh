#!/usr/bin/env bash
# install_test.sh -- grotto installed as a user installs it: `cmake --install` into a
# temporary prefix, the prefix moved elsewhere, the build tree hidden (an empty directory
# mounted over it, in a mount namespace of the test's own), and then the installed grotto
# and tools must give the build's pictures, and the desktop files, man pages, icons and
# completion must be what their checkers accept.
# Usage: install_test.sh BUILD_DIR   (the build whose install is tested; GROTTO_TEST_FFMPEG=0:
# a build without the encoder module)
set -u
if [ "${1:-}" = --hidden ]; then
  hidden=1
  shift
fi
build=$(cd "$1" && pwd) || exit 2
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${hidden:-}" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/grotto-install-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cmake --install "$build" --prefix "$work/installed" >"$work/install.log" 2>&1 || {
    echo "cmake --install failed:"
    tail -20 "$work/install.log"
    exit 1
  }
  mv "$work/installed" "$work/moved"
  # What the build itself shows: the default cave, and a cave, font and music its tools make.
  source "$here/checks.sh"
  shot "$build/grotto" "$work/default.png" || { echo "the build's grotto failed"; exit 1; }
  mkdir -p "$work/made"
  "$build/tools/mkscene/grotto-mkscene" --seed 7 --out "$work/made" >/dev/null &&
    "$build/tools/mkfont/grotto-mkfont" --out "$work/made" --palette "$work/made/scene1.rgb" >/dev/null &&
    "$build/tools/mkmusic/grotto-mkmusic" --out "$work/made" >/dev/null &&
    shot "$build/grotto" "$work/made.png" --data "$work/made" || { echo "the build's tools failed"; exit 1; }
  # The rest with the build tree out of reach.
  unshare --mount --map-root-user bash -c 'mount -t tmpfs grotto-hidden "$1" && exec bash "$2" --hidden "$1" "$3"' \
    _ "$build" "$0" "$work"
  exit $?
fi

work=$2
source "$here/checks.sh"
prefix=$work/moved
grotto=$prefix/bin/grotto
export PATH="$prefix/bin:$PATH"
unset XDG_DATA_HOME XDG_DATA_DIRS

check "the build tree is out of reach" test ! -e "$build/data/scene1.rgb"
check "the installed grotto shows the build's default cave" same_shot "$work/default.png" "$grotto"
check "it reads the data installed under its prefix" data_from "$prefix/share/grotto" "$grotto"

tools_make() {
  mkdir -p "$work/installed-made" &&
    grotto-mkscene --seed 7 --out "$work/installed-made" &&
    grotto-mkfont --out "$work/installed-made" --palette "$work/installed-made/scene1.rgb" &&
    grotto-mkmusic --out "$work/installed-made" &&
    same_shot "$work/made.png" "$grotto" --data "$work/installed-made"
}
check "the installed tools make the build's cave, font and music" tools_make

# A prefix that holds only the program: the data is found under XDG_DATA_HOME, or in
# a directory of XDG_DATA_DIRS, and a file found nowhere names every place searched.
mkdir -p "$work/bare/bin" "$work/home/grotto" "$work/dirs/grotto" "$work/empty"
cp "$grotto" "$work/bare/bin/"
cp "$prefix"/share/grotto/*.* "$work/home/grotto/"
cp "$prefix"/share/grotto/*.* "$work/dirs/grotto/"
check "data under XDG_DATA_HOME" env XDG_DATA_HOME="$work/home" \
  bash -c 'source "$1"; work=$2; data_from "$2/home/grotto" "$2/bare/bin/grotto"' _ "$here/checks.sh" "$work"
check "data in a directory of XDG_DATA_DIRS" env XDG_DATA_HOME="$work/empty" XDG_DATA_DIRS="relative:$work/empty:$work/dirs" \
  bash -c 'source "$1"; work=$2; data_from "$2/dirs/grotto" "$2/bare/bin/grotto"' _ "$here/checks.sh" "$work"
nowhere() {
  local err
  err=$(cd "$work/empty" && XDG_DATA_HOME="$work/empty" XDG_DATA_DIRS="$work/empty" \
    "$work/bare/bin/grotto" --headless --ticks 10 2>&1 >/dev/null)
  grep -F "($work/bare/share/grotto, $work/empty/grotto)" <<<"$err"
}
check "a file found nowhere names the places searched" nowhere

video() {
  (cd "$work/empty" && "$grotto" --headless --ticks 30 --video "$work/v.mp4" >/dev/null) &&
    [ "$(head -c 8 "$work/v.mp4" | tail -c 4)" = ftyp ]
}
if [ "${GROTTO_TEST_FFMPEG:-1}" = 1 ]; then
  check "an mp4 video through the installed encoder module" video
fi

check "desktop-file-validate accepts the desktop entry" desktop-file-validate "$prefix/share/applications/grotto.desktop"
check "appstreamcli accepts the metadata" appstreamcli validate --no-net "$prefix"/share/metainfo/*.metainfo.xml

renders() {  # renders PAGE: man shows it without a warning
  local out
  out=$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null) || return 1
  [ -z "$out" ] || { echo "$out"; return 1; }
  MANWIDTH=80 man -l "$1" 2>/dev/null | grep -q '^NAME'
}
pages=0
for page in "$prefix"/share/man/man*/*.gz; do
  check "man -l renders $(basename "$page")" renders "$page"
  pages=$((pages + 1))
done
check "a man page for grotto (6), its config file (5) and each tool (1)" test "$pages" = 5

icon_size() {  # icon_size PNG N: the PNG is N x N (its IHDR's width and height)
  [ "$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')" = "$(printf '%08x%08x' "$2" "$2")" ]
}
for dir in "$prefix"/share/icons/hicolor/*x*; do
  n=${dir##*/}
  n=${n%x*}
  check "the ${n}x${n} icon is that size" icon_size "$dir/apps/grotto.png" "$n"
done

completes() {  # completes LINE WORD...: completing the end of LINE offers each WORD
  local offered
  offered=$(bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1"
    read -ra COMP_WORDS <<<"$2"
    COMP_LINE=$2 COMP_POINT=${#2} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    complete -p "${COMP_WORDS[0]}" >/dev/null || exit 1
    _grotto "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/grotto" "$1") || return 1
  shift
  for w in "$@"; do
    grep -qx -- "$w" <<<"$offered" || { echo "not offered: $w (offered: $offered)"; return 1; }
  done
}
check "bash completes grotto's options" completes "grotto --sc" --scale --screenshot --screenshot-size
check "bash completes a tool's options" completes "grotto-mkscene --s" --seed
check "bash completes --data with directories" completes "grotto --data $work/hom" "$work/home"
check "bash completes --present with its paths" completes "grotto --present s" surface

report
