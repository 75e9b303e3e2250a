#!/usr/bin/env bash
# Builds the third-party libraries of the Windows cross build and prints the
# folder they are installed in (the only line on standard output). Debian ships
# none of them for mingw-w64, so each comes from Debian's own source package
# (apt-get source), the same version the Linux build links.
# They live outside the clone, in the build cache (scripts/build-cache.sh), in
# a folder named by the hash of everything that shapes them: this recipe, the
# cross compiler and the Debian versions of the sources. A clone that finds its
# hash there builds nothing; one that does not starts from nothing.
# Usage: scripts/windows-deps.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/build-cache.sh"
toolchain=$root/cmake/toolchains/mingw-w64.cmake
jobs=$(nproc)
exec 3>&1 1>&2  # progress goes to standard error; the prefix alone to standard output

recipe=$( (cat "$0" "$toolchain" "$root"/cmake/windows-deps/*/CMakeLists.txt
           dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
             libsqlite3-dev libre2-dev libicu-dev libfmt-dev nlohmann-json3-dev libbenchmark-dev googletest \
             2>/dev/null || true) |
         sha256sum | cut -c1-16)
deps=$QV_CACHE/windows-deps/$recipe
prefix=$deps/prefix
sources=$deps/src
work=$deps/build
logs=$deps/logs
mkdir -p "$prefix/.stamps" "$sources" "$work" "$logs"

# Two runs side by side (a second CI job) must not build into one folder at once.
exec 9>"$QV_CACHE/windows-deps/.lock"
if ! flock -n 9; then
  echo "windows-deps: waiting for another run to finish building the Windows libraries..."
  flock 9
fi

# The options Debian's own sqlite3 is built with (debian/rules), so the same SQL
# behaves the same on both systems.
sqlite_options="-DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3
  -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY
  -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW
  -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
  -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK
  -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000"

log() { printf '  %-10s %s\n' "$1" "$2"; }

# Runs a step with its output in logs/NAME.log, shown only when it fails.
quietly() {
  local name=$1; shift
  if ! "$@" >>"$logs/$name.log" 2>&1; then
    echo "windows-deps: building $name failed; the end of $logs/$name.log:" >&2
    tail -n 40 "$logs/$name.log" >&2
    return 1
  fi
}

# A stamp per library: a run cut off half-way resumes with the ones it lacks.
built() { [ -f "$prefix/.stamps/$1" ]; }
mark_built() { touch "$prefix/.stamps/$1"; }

# apt-get source needs the archive's source lines, which scripts/install-deps.sh
# adds (as root).
ensure_source_lines() {
  if apt-cache showsrc --only-source re2 2>/dev/null | grep -q '^Package:'; then return; fi
  echo "windows-deps: Debian's source lines are missing; run "$root/scripts/install-deps.sh --windows" as root" >&2
  exit 1
}

# Unpacks (and patches) Debian's source package into src/PACKAGE once.
fetch() {
  local package=$1
  [ -d "$sources/$package" ] && return
  local scratch=$sources/.fetch-$package
  rm -rf "$scratch" && mkdir -p "$scratch"
  (cd "$scratch" && quietly "$package" apt-get source -o APT::Sandbox::User=root "$package")
  local unpacked
  unpacked=$(find "$scratch" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  mv "$unpacked" "$sources/$package"
  rm -rf "$scratch"
}

# Configures, builds and installs one CMake project with the cross toolchain.
cmake_install() {
  local name=$1 source_dir=$2; shift 2
  quietly "$name" cmake -S "$source_dir" -B "$work/$name" -G Ninja --fresh \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQV_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  quietly "$name" cmake --build "$work/$name" -j "$jobs"
  quietly "$name" cmake --install "$work/$name"
}

build_sqlite() {
  built sqlite3 && return
  log sqlite3 "amalgamation from Debian's source, then the library"
  fetch sqlite3
  local gen=$work/sqlite3-amalgamation
  rm -rf "$gen" && mkdir -p "$gen"
  # The amalgamation is generated on this machine (tclsh, lemon); the parser is
  # generated with the same options the library is compiled with.
  (cd "$gen" && quietly sqlite3 "$sources/sqlite3/configure" --disable-tcl CFLAGS="-O0 $sqlite_options" &&
    quietly sqlite3 make -j "$jobs" sqlite3.c)
  cmake_install sqlite3 "$root/cmake/windows-deps/sqlite" \
    -DSQLITE_AMALGAMATION_DIR="$gen" -DSQLITE_OPTIONS="$(echo $sqlite_options)"
  mark_built sqlite3
}

build_re2() {
  built re2 && return
  log re2 "Debian's source, its Unicode tables generated from Debian's unicode-data"
  fetch re2
  # Debian's source leaves out the three generated tables; make them as the
  # package's own build does (REBUILD_TABLES=1).
  (cd "$sources/re2" &&
    /usr/bin/python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
    /usr/bin/python3 re2/make_unicode_groups.py >re2/unicode_groups.cc &&
    perl re2/make_perl_groups.pl >re2/perl_groups.cc) 2>>"$logs/re2.log"
  cmake_install re2 "$sources/re2" -DRE2_BUILD_TESTING=OFF
  mark_built re2
}

build_icu() {
  built icu && return
  log icu "the common library from Debian's source"
  fetch icu
  cmake_install icu "$root/cmake/windows-deps/icu" -DICU_SOURCE_DIR="$sources/icu"
  mark_built icu
}

build_fmt() {
  built fmtlib && return
  log fmt "Debian's source"
  fetch fmtlib
  cmake_install fmtlib "$sources/fmtlib" -DFMT_DOC=OFF -DFMT_TEST=OFF
  mark_built fmtlib
}

build_json() {
  built nlohmann-json3 && return
  log json "Debian's source (headers and CMake package)"
  fetch nlohmann-json3
  cmake_install nlohmann-json3 "$sources/nlohmann-json3" -DJSON_BuildTests=OFF
  mark_built nlohmann-json3
}

build_benchmark() {
  built benchmark && return
  log benchmark "Debian's source"
  fetch benchmark
  # Its version comes from git, absent in a source package: given as Debian's rules give it.
  local version
  version=$(sed -n 's/^project *(benchmark VERSION \([0-9.]*\).*/\1/p' "$sources/benchmark/CMakeLists.txt")
  cmake_install benchmark "$sources/benchmark" -DGIT_VERSION="$version" -DBENCHMARK_ENABLE_TESTING=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF
  mark_built benchmark
}

build_googletest() {
  built googletest && return
  log googletest "from /usr/src/googletest (Debian's googletest package)"
  cmake_install googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  mark_built googletest
}

echo "== Windows third-party libraries in $prefix"
for package in sqlite3 re2 icu fmtlib nlohmann-json3 benchmark; do
  [ -d "$sources/$package" ] || { ensure_source_lines; break; }
done
# All at once: SQLite is one long single-threaded compile, the others fill the
# remaining cores.
pids=()
for library in sqlite icu re2 fmt json googletest benchmark; do
  "build_$library" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || exit 1
echo "$prefix" >&3
