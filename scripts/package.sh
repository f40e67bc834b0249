#!/usr/bin/env bash
# Builds the Debian package of Tarnwick with CPack: the program, its menu entry, icons, AppStream
# metadata and man page. Its Depends come from the shared libraries the program links
# (dpkg-shlibdeps), plus qt6-translations-l10n and fonts-noto-cjk.
#
#   scripts/package.sh [OUTPUT_DIR]     the .deb goes to OUTPUT_DIR (default dist/)
#
# Builds in $BUILD_DIR (default build-package, Release, configured the first time) only what the
# package holds. Prints the path of the package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-dist}")
build=${BUILD_DIR:-build-package}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=OFF ${CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" --target tarnwick tarnwick_data -j"${JOBS:-$(nproc)}" >/dev/null
mkdir -p "$out"
rm -rf "$out/_CPack_Packages"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$(ls -t "$out"/tarnwick_"$version"-*.deb | head -n 1)
[ -f "$deb" ] || { echo "package: cpack made no package in $out" >&2; exit 1; }
echo "$deb"
