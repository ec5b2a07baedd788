#!/usr/bin/env bash
# fresh_clone.sh -- a newcomer's first command: a fresh clone of the repository, then
# ./run --headless ..., which must build everything the run needs and show the cave.
# Usage: fresh_clone.sh SOURCE_DIR GROTTO   (GROTTO: the tested build's executable, whose
# screenshot of the same run the clone's must equal)
set -u
source_dir=$1
grotto=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/grotto-clone-XXXXXX")
trap 'rm -rf "$work"' EXIT

git clone -q "$source_dir" "$work/grotto" || { echo "cannot clone $source_dir"; exit 1; }
cd "$work/grotto" || exit 1
./run --headless --ticks 120 --screenshot 60:a.png >"$work/out.txt" 2>"$work/build.txt"
status=$?
if [ $status -ne 0 ]; then
  echo "./run exited $status"
  tail -20 "$work/build.txt"
  cat "$work/out.txt"
  exit 1
fi
[ -s a.png ] || { echo "./run made no screenshot"; exit 1; }
# The same run by the tested build, on its own data: the same picture of the cave.
(cd "$work" && "$grotto" --headless --ticks 120 --screenshot 60:b.png >/dev/null 2>&1) || { echo "the tested build failed"; exit 1; }
cmp -s a.png "$work/b.png" || { echo "the fresh clone's picture differs from the tested build's"; exit 1; }
echo "fresh clone: ./run built everything and showed the cave"
