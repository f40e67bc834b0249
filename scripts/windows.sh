#!/usr/bin/env bash
# Builds Tarnwick for 64-bit Windows with Debian's MinGW-w64, from Debian's own source packages,
# and packs it as an NSIS installer and a zip in dist/.
#
#   scripts/windows.sh              libraries (once, cached), the program, the installer
#   scripts/windows.sh --libs       only the libraries
#   scripts/windows.sh --tests      also cross-builds the core tests (for scripts/test-windows.sh)
#
# Each library is built once into ${XDG_CACHE_HOME:-~/.cache}/tarnwick-win, keyed by its source
# version; a second run builds only the program.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick-win"
prefix="$cache/prefix"
jobs="${JOBS:-$(nproc)}"
host=x86_64-w64-mingw32
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
export TARNWICK_WIN_PREFIX="$prefix"
mode="${1:-}"
mkdir -p "$cache/src" "$cache/build" "$cache/stamps" "$prefix"
chmod 700 "$cache"
started=$(date +%s)
log() { echo "[windows $(( $(date +%s) - started ))s] $*"; }

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# ---------------------------------------------------------------- packages of the build machine
packages=(
  g++-mingw-w64-x86-64-posix mingw-w64 mingw-w64-tools libz-mingw-w64-dev nsis zip
  cmake ninja-build pkg-config dpkg-dev ccache autoconf automake libtool tcl bison flex
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-translations-l10n
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# ---------------------------------------------------------------- Debian source packages
# A deb-src entry for the archive this machine already uses, added for the fetch and removed after.
src_list=/etc/apt/sources.list.d/tarnwick-win-src.sources
# fetch runs in a subshell: whether the entry is there is read from the file, not a variable.
add_sources() {
  [ -f "$src_list" ] && return
  local f
  f=$(mktemp)
  for s in /etc/apt/sources.list.d/*.sources; do
    [ "$s" = "$src_list" ] && continue
    grep -q '^Types:.*\bdeb\b' "$s" || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$s" >>"$f"
    echo >>"$f"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list | grep -v 'cloud-sdk' >"$f.list" || true
  fi
  if [ -s "$f" ]; then $SUDO cp "$f" "$src_list"; fi
  if [ -s "$f.list" ]; then $SUDO cp "$f.list" "${src_list%.sources}.list"; fi
  rm -f "$f" "$f.list"
  $SUDO apt-get update -qq
}
remove_sources() {
  if [ -f "$src_list" ] || [ -f "${src_list%.sources}.list" ]; then
    $SUDO rm -f "$src_list" "${src_list%.sources}.list"
    $SUDO apt-get update -qq || true
  fi
}
trap remove_sources EXIT

# fetch PACKAGE: unpacks the newest version of PACKAGE's source the archive serves (an older one when
# the newest cannot be fetched) into $cache/src and prints its folder.
fetch() {
  local pkg="$1" ver dir
  # A source unpacked by an earlier run is used as it is: a second run needs no archive.
  dir=$(ls -d "$cache/src/$pkg"-[0-9]*/ 2>/dev/null | sort -V | tail -1)
  [ -n "$dir" ] && { echo "${dir%/}"; return 0; }
  add_sources
  for ver in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rV | uniq); do
    rm -rf "$cache/src/dl"
    mkdir -p "$cache/src/dl"
    if (cd "$cache/src/dl" && apt-get source --download-only "$pkg=$ver" >/dev/null 2>"$cache/src/dl.err"); then
      (cd "$cache/src/dl" && dpkg-source --no-check -x ./*.dsc "../$pkg-$ver" >/dev/null) || return 1
      rm -rf "$cache/src/dl"
      echo "$cache/src/$pkg-$ver"
      return 0
    fi
    echo "  $pkg $ver: $(grep -m1 -E '^E:' "$cache/src/dl.err" || echo failed)" >&2
  done
  return 1
}

# built NAME FOLDER: true when NAME was built from the source in FOLDER already.
built() { [ -f "$cache/stamps/$1-$(basename "$2")" ]; }
stamp() { rm -f "$cache/stamps/$1-"*; touch "$cache/stamps/$1-$(basename "$2")"; }

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake_lib() { # cmake_lib SOURCE BUILD [ARGS...]
  local src="$1" bld="$2"
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "${launcher[@]}" "$@" >"$bld.log" 2>&1 \
    || { tail -30 "$bld.log"; return 1; }
  cmake --build "$bld" --parallel "$jobs" >>"$bld.log" 2>&1 || { tail -40 "$bld.log"; return 1; }
  cmake --install "$bld" >>"$bld.log" 2>&1 || { tail -20 "$bld.log"; return 1; }
}

unavailable=()
lib_qtbase() {
  local src
  src=$(fetch qt6-base) || return 1
  built qtbase "$src" && return 0
  log "qtbase from $(basename "$src") (about an hour on two cores)"
  rm -rf "$cache/build/qtbase"
  cmake_lib "$src" "$cache/build/qtbase" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_dbus=OFF -DFEATURE_sql=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF -DFEATURE_system_zlib=OFF \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  stamp qtbase "$src"
}

# The other libraries: lib_sqlite3, lib_sodium, lib_zstd, lib_minizip, lib_xlsxwriter, lib_zint, lib_pq.
# shellcheck source=windows/libraries.sh
. "$here/scripts/windows/libraries.sh"

build_libraries() {
  lib_qtbase
  local lib
  for lib in sqlite3 sodium zstd minizip xlsxwriter zint pq; do
    "lib_$lib" || { unavailable+=("$lib"); log "$lib could not be built for Windows"; }
  done
}

# The program itself, against the libraries in the prefix. With --tests also the tests the Windows
# build runs (tests/windows), for scripts/test-windows.sh.
build_program() {
  local bld="$cache/build/tarnwick" tests=OFF emulator=()
  if [ "$mode" = --tests ]; then
    tests=ON
    # CTest runs each test program through Wine.
    emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine64 || dpkg -L wine64 | grep -E '/wine64$' | head -1)")
  fi
  log "the program$( [ $tests = ON ] && echo ' and its tests')"
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
    cmake -S "$here" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DTARNWICK_BENCH=OFF -DTARNWICK_WERROR=ON -DTARNWICK_WINDOWS_TESTS=$tests "${emulator[@]}" \
    `# MinGW's GCC, inlining QByteArray's shared empty array, warns of reads it never makes` \
    -DCMAKE_CXX_FLAGS="-Wno-array-bounds" >"$bld.log" 2>&1 \
    || { tail -40 "$bld.log"; return 1; }
  if [ $tests = ON ]; then
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" cmake --build "$bld" --parallel "$jobs" >>"$bld.log" 2>&1 \
      || { grep -E 'error|warning' "$bld.log" | head -40; tail -20 "$bld.log"; return 1; }
  else
    cmake --build "$bld" --parallel "$jobs" --target tarnwick tarnwick_console >>"$bld.log" 2>&1 \
      || { grep -E 'error|warning' "$bld.log" | head -40; tail -20 "$bld.log"; return 1; }
  fi
}

case "$mode" in
  --qtbase) lib_qtbase; exit 0 ;;
  --lib) "lib_$2"; exit 0 ;;
esac
build_libraries
[ "$mode" = --libs ] && exit 0
build_program

# The files of the installed program, the zip and the installer.
# shellcheck source=windows/deploy.sh
. "$here/scripts/windows/deploy.sh"
version=$(sed -n 's/^project(Tarnwick VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
stage="$cache/stage/Tarnwick"
rm -rf "$cache/stage"
mkdir -p "$stage" "$here/dist"
deploy_windows "$cache/build/tarnwick/src/tarnwick.exe" "$stage"
cp "$cache/build/tarnwick/src/tarnwick.com" "$stage/"
x86_64-w64-mingw32-strip "$stage/tarnwick.com"
zipfile="$here/dist/tarnwick-$version-win64.zip"
rm -f "$zipfile"
(cd "$cache/stage" && zip -qr9 "$zipfile" Tarnwick)
setup="$here/dist/tarnwick-$version-win64-setup.exe"
makensis -V2 -DSTAGE="$stage" -DVERSION="$version" -DOUTFILE="$setup" "$here/scripts/windows/tarnwick.nsi"
if [ ${#unavailable[@]} -gt 0 ]; then
  log "built without: ${unavailable[*]}"
fi
log "done"
echo "$setup"
echo "$zipfile"
