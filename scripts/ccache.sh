# Sourced by build.sh, test-windows.sh and windows-deps.sh: one compiler cache per machine, kept between
# runs, so that a re-run recompiles only what changed since the last one, whichever build folder or
# worktree compiled it. CMake (3.17 and later) takes the launchers from the environment, which also
# reaches the ExternalProject builds inside the Windows tier. Without ccache everything still builds.
#
# Environment: MIRLA_CCACHE=0 switches the cache off; CCACHE_DIR overrides its folder.
if [ "${MIRLA_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null 2>&1; then
  if [ -z "${CCACHE_DIR:-}" ]; then
    CCACHE_DIR="${MIRLA_CACHE_ROOT:-/var/cache/mirla}/ccache"
    mkdir -p "$CCACHE_DIR" 2>/dev/null && [ -w "$CCACHE_DIR" ] || CCACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/mirla/ccache"
  fi
  export CCACHE_DIR
  mkdir -p "$CCACHE_DIR"
  # A limit, so that the cache never fills the disk: beyond it ccache drops the least recently used.
  [ -f "$CCACHE_DIR/ccache.conf" ] || ccache --max-size=5G >/dev/null
  # Paths below the worktree are hashed relative to it: another worktree's identical compile hits too.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
  # Every build compiles with debug information, for which ccache also hashes the working folder: a clean
  # clone in another place (each CI run's) would then miss on everything. The debug information names the
  # folder of the first compile instead; no test reads it.
  export CCACHE_NOHASHDIR=1
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
