#!/usr/bin/env bash
# layers.sh -- the layers call in one direction only, checked on every header each
# source file includes, directly or through other headers:
#   the program (the folders in program-folders) includes no machine, host, lib, tools
#     or SDL header, not platform/system.h (it pulls the machine in), and the program's
#     entry header platform/program.h in core/main.cpp alone;
#   the platform includes no program, host, lib, tools or SDL header;
#   the machine includes no program, platform, host, lib, tools or SDL header;
#   the shared libraries (lib/) include no program, platform, machine, host or tools
#     header;
#   the host includes no program header; the hosts (host/window, host/headless,
#     host/web) include none of each other's headers; what they share (host/session)
#     includes none of theirs, and recording and encoding (host/media) neither theirs
#     nor the session's.
# Also: every folder program-folders names exists, and no source writes "# include"
# (a spelling the direct check would not see).
#
# Usage: tests/layers.sh [ROOT [COMPILE_COMMANDS...]]. The headers each source file
# includes come from the compiler (-M) run with the source's own command from the
# compile databases (default ROOT/build/release/compile_commands.json; the web build's
# adds host/web); without a database only the direct includes are checked. Status 0 when all holds, 1 otherwise.
set -u
root=$(cd "${1:-$(dirname "$0")/..}" && pwd) || exit 2
shift $(($# > 0 ? 1 : 0))
dbs=("$@")
[ ${#dbs[@]} = 0 ] && dbs=("$root/build/release/compile_commands.json")
fail=0

mapfile -t program < <(grep -v '^#' "$root/program-folders" | tr -s ' \t' '\n' | grep -v '^$')
program_re=$(IFS='|'; echo "${program[*]}")
for folder in "${program[@]}"; do
  [ -d "$root/$folder" ] || { echo "program-folders names '$folder', which is not a folder"; fail=1; }
done

# Reads "FILE<tab>INCLUDED<tab>WHERE" lines (paths under ROOT, or a system header's
# path) and prints each include a layer may not make.
judge() {
  awk -F'\t' -v program="^(${program_re})/" '
    {
      file = $1; inc = $2; where = $3
      layer = file ~ /^platform\// ? "platform" : file ~ /^machine\// ? "machine" : file ~ /^host\// ? "host" : file ~ /^lib\// ? "lib" : file ~ program ? "program" : ""
      sdl = inc ~ /(^|\/)SDL2?\// || inc ~ /^SDL/
      # The host part a file or header belongs to: window, headless, web, session, media.
      part = file ~ /^host\/[a-z]+\// ? substr(file, 6, index(substr(file, 6), "/") - 1) : ""
      incPart = inc ~ /^host\/[a-z]+\// ? substr(inc, 6, index(substr(inc, 6), "/") - 1) : ""
      host = "^(window|headless|web)$"
      why = ""
      if (layer == "program") {
        if (inc ~ /^(machine|host|lib|tools)\// || sdl) why = "the program reaches past the platform"
        else if (inc == "platform/system.h") why = "the program includes the host side of the platform (it pulls the machine in)"
        else if (inc == "platform/program.h" && file != "core/main.cpp") why = "the program entry header outside core/main.cpp"
      } else if (layer == "platform") {
        if (inc ~ program || inc ~ /^(host|lib|tools)\// || sdl) why = "the platform knows its users"
      } else if (layer == "machine") {
        if (inc ~ program || inc ~ /^(platform|host|lib|tools)\// || sdl) why = "the machine knows its users"
      } else if (layer == "lib") {
        if (inc ~ program || inc ~ /^(platform|machine|host|tools)\//) why = "a shared library knows its users"
      } else if (layer == "host") {
        if (inc ~ program) why = "the host touches the program"
        else if (part ~ host && incPart ~ host && incPart != part) why = "one host includes another"
        else if (part == "session" && incPart ~ host) why = "what the hosts share knows a host"
        else if (part == "media" && (incPart ~ host || incPart == "session")) why = "recording and encoding know their users"
      }
      if (why != "") { print where ": " why ": " inc; bad = 1 }
    }
    END { exit bad }'
}

cd "$root" || exit 2
checked=("${program[@]}" platform machine host lib)
existing=()
for f in "${checked[@]}"; do [ -d "$f" ] && existing+=("$f"); done

# "# include": a directive the direct check below would read past.
spaced=$(grep -rnE '^[[:space:]]*#[[:space:]]+include' --include='*.h' --include='*.cpp' \
  "${existing[@]}" tools tests fuzz bench 2>/dev/null)
[ -n "$spaced" ] && { echo "write #include without a space:"; echo "$spaced"; fail=1; }

# Direct includes, header files too.
grep -rnE '^[[:space:]]*#[[:space:]]*include' --include='*.h' --include='*.cpp' "${existing[@]}" 2>/dev/null |
  sed -nE 's/^([^:]*):([0-9]*):[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]*)[>"].*/\1\t\3\t\1:\2/p' |
  judge || fail=1

# Through every header each compiled source includes.
found=()
for db in "${dbs[@]}"; do
  if [ -f "$db" ]; then found+=("$db"); else echo "layers: no compile database at $db" >&2; fi
done
if [ ${#found[@]} -gt 0 ] && command -v jq >/dev/null; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  n=0
  # Read from a file, not a process substitution: the loop's `wait` also waits for that
  # process, which blocks on a full pipe once the databases list more than it holds.
  jq -r '.[] | [.directory, .file, .command] | @tsv' "${found[@]}" >"$work/commands"
  while IFS=$'\t' read -r dir file command; do
    rel=${file#"$root"/}
    [ "$rel" = "$file" ] && continue
    [[ $rel =~ ^(${program_re}|platform|machine|host|lib)/ ]] || continue
    n=$((n + 1))
    (
      cmd=$(sed -E 's/ -o [^ ]+/ /' <<<"$command")
      cd "$dir" 2>/dev/null || cd "$root"
      if eval "$cmd -M" >"$work/$n.d" 2>"$work/$n.err"; then
        # One "SOURCE<tab>HEADER<tab>SOURCE" line per header, paths made relative to ROOT.
        realpath -m $(sed -e 's/\\$//' -e 's/^[^:]*://' "$work/$n.d") |
          awk -v root="$root/" -v src="$rel" '{ p = $0; if (index(p, root) == 1) p = substr(p, length(root) + 1); print src "\t" p "\t" src }' \
          >"$work/$n.pairs"
      else
        echo "cannot list the headers of $rel:" >"$work/$n.bad"
        head -5 "$work/$n.err" >>"$work/$n.bad"
      fi
    ) &
    [ $((n % $(nproc))) = 0 ] && wait
  done <"$work/commands"
  wait
  if compgen -G "$work/*.bad" >/dev/null; then
    cat "$work"/*.bad
    fail=1
  fi
  cat "$work"/*.pairs 2>/dev/null | sort -u | judge || fail=1
else
  echo "layers: no compile database (or no jq): only direct includes checked" >&2
fi
exit $fail
