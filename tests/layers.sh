#!/usr/bin/env bash
# layers.sh -- the layers call in one direction only: the program includes no machine,
# host or SDL header; the machine includes no program, platform, host or SDL header;
# the platform includes no program or host header.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2
fail=0
check() {  # check "folders" "forbidden include pattern" "what"
  local hits
  hits=$(grep -rnE "#include *[<\"]($2)" $1 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "$3:"
    echo "$hits"
    fail=1
  fi
}
check "core render display interrupts sound" "machine/|host/|tools/|SDL" "the program reaches past the platform"
check "machine" "core/|render/|display/|interrupts/|sound/|platform/|host/|tools/|SDL" "the machine knows its users"
check "platform" "core/|render/|display/|interrupts/|sound/|host/|tools/|SDL" "the platform knows its users"
exit $fail
