#!/usr/bin/env bash
# options_test.sh -- the options each program lists in its --help are those of its man
# page, and the README names every one of them (and no option that none of them has);
# the keys --print-config writes are those grotto.conf(5) describes.
# Usage: options_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
build=$2
failures=0
passes=0

# same WHAT A B: the two sorted lists are equal, or the difference is shown.
same() {
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
    passes=$((passes + 1))
  else
    echo "FAIL: $1"
    diff <(echo "$2") <(echo "$3") | grep '^[<>]' | sed 's/^</    only in the first:/; s/^>/    only in the second:/'
    failures=$((failures + 1))
  fi
}

help_options() { "$1" --help | grep -o '^  --[a-z0-9-]*' | tr -d ' ' | sort -u; }
# The options a man page's OPTIONS section defines (--help, which no --help lists, aside).
man_options() {
  sed -n '/^# OPTIONS/,/^# [A-Z]/p' "$source_dir/man/$1.scd" | grep -o '^\*--[a-z0-9-]*\*' | tr -d '*' |
    grep -vx -- --help | sort -u
}

readme=$(grep -o -- '--[a-z][a-z0-9-]*' "$source_dir/README.md" | sort -u)
all=""
for entry in grotto:grotto:grotto.6 grotto-mkscene:tools/mkscene/grotto-mkscene:grotto-mkscene.1 \
  grotto-mkfont:tools/mkfont/grotto-mkfont:grotto-mkfont.1 grotto-mkmusic:tools/mkmusic/grotto-mkmusic:grotto-mkmusic.1; do
  IFS=: read -r name exe page <<<"$entry"
  listed=$(help_options "$build/$exe")
  same "$name: --help and the man page $page list the same options" "$listed" "$(man_options "$page")"
  same "$name: the README names every option of --help" "$listed" "$(comm -12 <(echo "$listed") <(echo "$readme"))"
  all=$(printf '%s\n%s\n' "$all" "$listed")
done
# Besides the programs' options, the README shows ./run's and cmake's and ctest's.
others=$(printf '%s\n' --web --port --install --prefix --preset --build --target --help)
known=$(printf '%s\n%s\n' "$all" "$others" | grep -v '^$' | sort -u)
same "the README names no option that no program has" "$readme" "$(comm -12 <(echo "$readme") <(echo "$known"))"

# A key set ("scale = 3"), or not set and shown as a comment with its placeholder ("# scale = N").
conf_keys=$(XDG_CONFIG_HOME=/nonexistent "$build/grotto" --print-config |
  sed -n -e 's/^\([a-z][a-z.-]*\) = .*/\1/p' -e 's/^# \([a-z][a-z-]*\) = [^ ]*$/\1/p' | sort -u)
page_keys=$(sed -n 's/^\*\(key\.\)\{0,1\}\*\{0,1\}\([a-z][a-z.-]*\)\* = .*/\1\2/p' "$source_dir/man/grotto.conf.5.scd" | sort -u)
same "--print-config's keys are those grotto.conf(5) describes" "$conf_keys" "$page_keys"

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
