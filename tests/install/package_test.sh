#!/usr/bin/env bash
# package_test.sh -- grotto's Debian package: built once by scripts/package, unpacked
# (dpkg-deb -x) into a temporary root, and run from there: the build's picture, its data
# and encoder module from the package; its dependencies cover every shared library its
# programs link, and apt resolves them; lintian reports no error (its warnings are shown).
# Usage: package_test.sh SOURCE_DIR BUILD_DIR   (BUILD_DIR: the build whose picture it must show)
set -u
source_dir=$(cd "$1" && pwd) || exit 2
build=$(cd "$2" && pwd) || exit 2
work=$(mktemp -d "${TMPDIR:-/tmp}/grotto-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"

deb=$("$source_dir/scripts/package" 2>"$work/package.log") || {
  echo "scripts/package failed:"
  tail -20 "$work/package.log"
  exit 1
}
deb=$source_dir/$deb
echo "package: $deb"
dpkg-deb -x "$deb" "$work/root" || exit 1
root=$work/root
shot "$build/grotto" "$work/default.png" || { echo "the build's grotto failed"; exit 1; }

check "grotto and its tools are in /usr/games" test -x "$root/usr/games/grotto" -a -x "$root/usr/games/grotto-mkscene" \
  -a -x "$root/usr/games/grotto-mkfont" -a -x "$root/usr/games/grotto-mkmusic"
check "the unpacked grotto shows the build's default cave" same_shot "$work/default.png" "$root/usr/games/grotto"
check "it reads the package's data" data_from "$root/usr/share/grotto" "$root/usr/games/grotto"
video() {
  (cd "$work" && "$root/usr/games/grotto" --headless --ticks 30 --video "$work/v.mp4" >/dev/null) &&
    [ "$(head -c 8 "$work/v.mp4" | tail -c 4)" = ftyp ]
}
check "an mp4 video through the package's encoder module" video

# Every shared library the package's programs link directly comes from a package it
# depends on (what those need in turn, their own packages depend on).
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*//; s/[[:space:]]//g')
covered() {
  local missing=0 elf soname path package
  while read -r elf; do
    while read -r soname; do
      path=$(ldd "$elf" | awk -v name="$soname" '$1 == name && $2 == "=>" { print $3 }')
      package=$(dpkg-query -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
      [ -z "$package" ] && package=$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
      if [ -z "$package" ] || ! grep -qxF "$package" <<<"$depends"; then
        echo "${elf#$root} needs $soname (${path:-not found}, ${package:-no package}), which Depends does not give"
        missing=1
      fi
    done < <(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  done < <(find "$root" -type f \( -perm -u+x -o -name '*.so' \) -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
  return $missing
}
check "Depends covers every shared library" covered

apt_installs() {  # apt resolves its dependencies and would install it (a simulation)
  local out
  out=$(apt-get install --simulate -o Debug::NoLocking=1 "$deb" 2>&1) || { echo "$out"; return 1; }
  grep -q '^Inst grotto ' <<<"$out" || { echo "$out"; return 1; }
}
check "apt would install it" apt_installs

no_errors() {
  local out
  out=$(lintian --allow-root "$deb" 2>&1)
  [ -n "$out" ] && echo "$out"
  ! grep -q '^E:' <<<"$out"
}
check "lintian reports no error" no_errors
lintian --allow-root "$deb" 2>/dev/null | grep '^W:' | sed 's/^/lintian warning: /'

report
