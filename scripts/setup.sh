# setup.sh -- sourced by ./run and ./test: makes sure the build's Debian packages are
# installed (installing them when run as root), then configures and builds a preset.
# Usage: grotto_build PRESET [TARGET...]

# clang and its runtimes build the fuzz preset (libFuzzer); jq reads the compile
# database for the layer check; cage (and the Xwayland it starts) is the Wayland
# compositor of the window's Wayland test.
GROTTO_PACKAGES="cmake ninja-build g++ pkg-config libsdl2-dev libx11-dev libxext-dev libxrender-dev libxtst-dev libpng-dev zlib1g-dev libgtest-dev
  libbenchmark-dev libsndfile1-dev libsamplerate0-dev clang libclang-rt-14-dev jq
  xvfb xdotool x11-apps cage xwayland
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev"
# The music tool reads tracker modules with libxmp; its tests play them with openmpt123 too.
GROTTO_PACKAGES="$GROTTO_PACKAGES libxmp-dev openmpt123"
# Installing and packaging: scdoc makes the man pages, dpkg-dev the package's dependencies;
# the install and package tests check with desktop-file-utils, appstream, man-db, lintian
# and bash-completion.
GROTTO_PACKAGES="$GROTTO_PACKAGES scdoc dpkg-dev desktop-file-utils appstream man-db lintian bash-completion"
# The web page and its browser tests: emscripten, stb for its PNG files, chromium, npm.
GROTTO_PACKAGES="$GROTTO_PACKAGES emscripten libstb-dev chromium python3"
command -v npm >/dev/null 2>&1 || GROTTO_PACKAGES="$GROTTO_PACKAGES npm"

grotto_missing_packages() {
  local missing=""
  for p in $GROTTO_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  echo "$missing"
}

grotto_ensure_packages() {
  local missing
  missing=$(grotto_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "grotto: installing$missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq $missing >&2 || {
      echo "grotto: could not install$missing" >&2
      return 1
    }
  else
    echo "grotto: missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y$missing" >&2
    return 1
  fi
}

grotto_build() {
  local preset=$1
  shift
  grotto_ensure_packages || return 1
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cd "$root" || return 1
  if [ ! -f "build/$preset/build.ninja" ]; then
    cmake --preset "$preset" >/dev/null || return 1
  fi
  if [ $# -gt 0 ]; then
    cmake --build "build/$preset" --target "$@" || return 1
  else
    cmake --build "build/$preset" || return 1
  fi
}

# The web page (build/web): the native build's data first, then the WebAssembly build.
# emscripten's optimizer runs under node and needs Debian's node modules.
grotto_build_web() {
  grotto_build release grotto_data || return 1
  NODE_PATH=/usr/share/nodejs grotto_build web
}

# The browser tests' driver, playwright-core, from npm into tests/web/node_modules.
grotto_web_test_deps() {
  [ -d tests/web/node_modules/playwright-core ] && return 0
  (cd tests/web && npm ci --no-audit --no-fund >&2) || {
    echo "grotto: could not install the browser tests' npm packages (tests/web)" >&2
    return 1
  }
}
