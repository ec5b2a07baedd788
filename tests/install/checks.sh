# checks.sh -- what the install and package tests share: named checks that report and go
# on, and runs of grotto that must give the build's picture. Sourced; needs `work`, a scratch directory.

passes=0
failures=0

# check NAME COMMAND...: runs COMMAND; its output is shown only when it fails.
check() {
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then
    echo "ok: $name"
    passes=$((passes + 1))
  else
    echo "FAIL: $name"
    [ -n "$out" ] && sed 's/^/    /' <<<"$out"
    failures=$((failures + 1))
  fi
}

# shot GROTTO PNG [ARG...]: the frame at tick 60 of a headless run of GROTTO, in an empty
# directory of its own (so that no data is taken from where it runs).
shot() {
  local grotto=$1 png=$2 here
  shift 2
  here=$(mktemp -d "$work/run-XXXXXX")
  (cd "$here" && "$grotto" --headless --ticks 120 --screenshot "60:$png" "$@" >/dev/null)
}

# same_shot REFERENCE GROTTO [ARG...]: GROTTO's frame is REFERENCE's, byte for byte.
same_shot() {
  local reference=$1 grotto=$2 png
  shift 2
  png=$(mktemp "$work/shot-XXXXXX.png")
  shot "$grotto" "$png" "$@" || return 1
  cmp "$reference" "$png"
}

# data_from DIR GROTTO [ARG...]: with --verbose, every data file GROTTO opens comes from DIR.
data_from() {
  local dir=$1 grotto=$2 lines
  shift 2
  lines=$(shot "$grotto" "$(mktemp "$work/shot-XXXXXX.png")" --verbose "$@" 2>&1 | grep -E '^grotto: [a-z0-9]+\.[a-z0-9]+: ')
  [ "$(wc -l <<<"$lines")" = 8 ] || { echo "expected 8 data files opened:"; echo "$lines"; return 1; }
  if grep -v -F ": $dir/" <<<"$lines"; then
    echo "(not from $dir)"
    return 1
  fi
}

# report: the closing line, and the status.
report() {
  echo "$passes passed, $failures failed"
  [ "$failures" = 0 ]
}
