#!/usr/bin/env bash
# The Debian package, built by scripts/package.sh from this build: its menu entry and AppStream
# metadata validate; it holds the program and its data where a desktop looks for them and nothing
# of the build (no benchmark, no tests); its Depends name the libraries the program links and the
# Chinese texts and fonts; the program unpacked from it runs on its own (--version, and --init both
# in a given folder and in the default $XDG_DATA_HOME/tarnwick); and lintian finds no error in it.
#
#   package_deb.sh BUILD_DIR
set -u
build=${1:?usage: package_deb.sh BUILD_DIR}
root_dir=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-package-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

deb=$(BUILD_DIR=$build "$root_dir/scripts/package.sh" "$work/out") || { echo "FAIL: scripts/package.sh made no package"; exit 1; }
echo "package: $deb"

# What it holds.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/tarnwick /usr/share/applications/tarnwick.desktop \
    /usr/share/icons/hicolor/scalable/apps/tarnwick.svg /usr/share/icons/hicolor/256x256/apps/tarnwick.png \
    /usr/share/metainfo/io.github.tarnwick.metainfo.xml /usr/share/man/man1/tarnwick.1.gz \
    /usr/share/doc/tarnwick/copyright /usr/share/doc/tarnwick/changelog.Debian.gz; do
    grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
if grep -E 'bench|test|/include/|\.a$' "$work/contents"; then
    fail "the package holds build or benchmark files (above)"
fi

# Its fields: the libraries' packages from dpkg-shlibdeps, plus the texts and fonts.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dep in libqt6widgets6 libqt6core6 libsqlite3-0 libsodium23 libpq5 qt6-translations-l10n fonts-noto-cjk; do
    grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep"
done
for field in Maintainer Section Priority Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
done

# Unpacked into a scratch root: the data validates, the program runs from there alone.
dpkg-deb -x "$deb" "$work/root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
desktop-file-validate "$work/root/usr/share/applications/tarnwick.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/io.github.tarnwick.metainfo.xml" ||
    fail "appstreamcli validate"
bin=$work/root/usr/bin/tarnwick
if readelf -d "$bin" | grep -E 'RPATH|RUNPATH'; then
    fail "the installed program carries a library path (above)"
fi
if env -u LD_LIBRARY_PATH ldd "$bin" | grep -E "not found|$build"; then
    fail "the installed program needs libraries of the build (above)"
fi
mkdir -p -m 0700 "$work/home" "$work/runtime"
run() {
    env -i PATH=/usr/bin:/bin HOME="$work/home" LC_ALL=C.UTF-8 XDG_RUNTIME_DIR="$work/runtime" \
        XDG_DATA_HOME="$work/home/data" QT_QPA_PLATFORM=offscreen "$bin" "$@"
}
version=$(run --version) || fail "the installed tarnwick --version failed"
[ "$version" = "tarnwick $(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')" ] ||
    fail "the installed tarnwick --version says '$version', not the package's version"
printf 'pw\n' | run --init --data "$work/shop" || fail "the installed tarnwick --init failed"
[ -f "$work/shop/system.bbr" ] || fail "the installed tarnwick --init made no shop in --data"
printf 'pw\n' | run --init || fail "the installed tarnwick --init on the default folder failed"
[ -f "$work/home/data/tarnwick/system.bbr" ] || fail "the default data folder is not \$XDG_DATA_HOME/tarnwick"
run --bench-session "$work/x.json" --data "$work/shop" >/dev/null 2>&1
code=$?
[ "$code" -eq 2 ] || fail "the installed tarnwick takes --bench-session (exit code $code, not 2)"

# lintian: no error (warnings are allowed).
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1; then
    cat "$work/lintian"
    fail "lintian reports errors"
fi
grep -E '^[EW]:' "$work/lintian"

[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
