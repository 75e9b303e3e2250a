# Sourced by the build scripts. What a build makes is kept between runs in one
# folder outside the clone, so a fresh clone (every CI run) starts warm:
#   $QV_CACHE/ccache         compiled objects (ccache keys each by its compiler,
#                            flags and preprocessed source, so a hit is always safe)
#   $QV_CACHE/windows-deps   the Windows build's third-party libraries
# Deleting the folder only costs time.
QV_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/quorvik
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR=${CCACHE_DIR:-$QV_CACHE/ccache} CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
  # Paths inside the clone are hashed relative to it, so a clone in another
  # folder hits too (its debug information then names the first clone's folder).
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  # Read by CMake when it configures a build tree for the first time.
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
fi
