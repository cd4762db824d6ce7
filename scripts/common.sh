# Shared by the scripts: installs what the build needs and configures builds.
# Sourced, not run.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PACKAGES=(cmake ninja-build g++ pkg-config libpci-dev libgtest-dev util-linux mount)
# The normal build, shared by the demo and the tests so that neither rebuilds
# the other's tree from scratch. The tests are named explicitly: a tree that a
# hand-made configure left with CORVANE_TESTS=OFF in its cache would otherwise
# keep it, and have no demo runner and no tests.
NORMAL_BUILD=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=ON -DCORVANE_WERROR=ON)

install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
      echo "Installing packages needs root: run this script as root." >&2
      exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# check_tree DIR [clang]: stops the script at once, before any build, when DIR
# is a configured tree that it cannot use as it is: one made for other sources,
# or, with "clang", one whose compiler is not clang. Such a tree would otherwise
# fail only when its turn comes, minutes into a run. Nothing is deleted: the
# tree may be the user's.
check_tree() {
  local dir="$ROOT/$1"
  local cache="$dir/CMakeCache.txt"
  [ -f "$cache" ] || return 0
  local home compiler
  home="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")"
  if [ ! "$home" -ef "$ROOT" ]; then
    echo "$dir is a build of the sources in ${home:-an unknown folder}, not of $ROOT:" \
      "move it elsewhere (or delete it if it is not yours to keep) and run this script again" >&2
    exit 1
  fi
  [ "${2:-}" = clang ] || return 0
  compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")"
  if [[ "$(basename "$compiler")" != clang++* ]]; then
    echo "$dir was configured with ${compiler:-another compiler}, and this build needs clang:" \
      "move it elsewhere (or delete it if it is not yours to keep) and run this script again" >&2
    exit 1
  fi
}

# configure DIR [cmake options...]: Ninja for a new tree; a tree that already
# exists keeps the generator it was made with (a hand-made `cmake -B build`
# uses Unix Makefiles), since CMake refuses to switch it.
configure() {
  local dir="$1"
  shift
  local generator=()
  [ -f "$ROOT/$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S "$ROOT" -B "$ROOT/$dir" "${generator[@]}" "$@"
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
  local dir="$1"
  configure "$@" >/dev/null
  # --parallel, not a tool's own -j: it works with either generator.
  cmake --build "$ROOT/$dir" --parallel "$(nproc)"
}
