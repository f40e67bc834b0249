# shellcheck shell=bash disable=SC2154 # cache, prefix, jobs, host, toolchain, launcher: scripts/windows.sh
# The C libraries of the Windows build, each from Debian's own source package, built static with
# Debian's MinGW-w64 (posix threads) into $prefix. Sourced by scripts/windows.sh, which defines
# fetch, built, stamp, cmake_lib, log and $cache, $prefix, $jobs, $host, $toolchain.
#
# Each lib_NAME returns non-zero when NAME cannot be built, after printing what failed and the end
# of $cache/build/NAME.log. The functions do not rely on `set -e` (build_libraries calls them from
# an `||` list, where it is off): every step is checked.
#
# The program finds them with PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig. Only static archives are
# installed, so every .pc lists what a link needs in Libs / Requires: plain `--libs` and
# `--libs --static` both give a complete link line.

win_cc=$host-gcc-posix
win_cxx=$host-g++-posix
win_ar=$host-ar
win_ranlib=$host-ranlib
win_sysroot=/usr/$host
win_cflags=(-O2 -DNDEBUG)

# win_begin NAME SOURCE: starts NAME's log and clock.
win_begin() {
  log "$1 from $(basename "$2")"
  mkdir -p "$cache/build" "$prefix/include" "$prefix/lib/pkgconfig" || return 1
  : >"$cache/build/$1.log"
  win_started=$SECONDS
}

# win_fail NAME WHAT: reports a failed step with the first errors and the end of NAME's log.
win_fail() {
  local logfile="$cache/build/$1.log" errors
  {
    echo "$1: $2 failed (log: $logfile)"
    if [ -s "$logfile" ]; then
      errors=$(grep -E -m 8 '(error|Error|ERROR)([: ]|$)' "$logfile" | cut -c 1-600 || true)
      [ -z "$errors" ] || printf -- '---- errors in the log\n%s\n' "$errors"
      echo "---- end of the log"
      tail -n 25 "$logfile" | cut -c 1-600
      echo "----"
    fi
  } >&2
  return 1
}

# win_run NAME WHAT COMMAND...: runs COMMAND with its output in NAME's log.
win_run() {
  local name="$1" what="$2"
  shift 2
  echo "+ $*" >>"$cache/build/$name.log"
  "$@" >>"$cache/build/$name.log" 2>&1 || win_fail "$name" "$what"
}

# win_in DIR NAME WHAT COMMAND...: win_run in DIR.
win_in() {
  local dir="$1"
  shift
  (cd "$dir" && win_run "$@")
}

# win_pc_fold FILE: moves Libs.private into Libs and Requires.private into Requires of a .pc file
# that a build wrote: with only the static archive installed, a link always needs them.
win_pc_fold() {
  local f="$1" libs reqs
  [ -f "$f" ] || { echo "$f missing" >&2; return 1; }
  libs=$(sed -n 's/^Libs\.private:[[:space:]]*//p' "$f" | tr '\n' ' ' | sed 's/[[:space:]]*$//')
  reqs=$(sed -n 's/^Requires\.private:[[:space:]]*//p' "$f" | tr '\n' ' ' | sed 's/[[:space:]]*$//')
  sed -i -e '/^Libs\.private:/d' -e '/^Requires\.private:/d' "$f" || return 1
  if [ -n "$libs" ]; then sed -i -e "s|^Libs:.*|& $libs|" "$f" || return 1; fi
  if [ -n "$reqs" ]; then
    if grep -q '^Requires:' "$f"; then
      sed -i -e "s|^Requires:.*|&, $reqs|" -e 's/^Requires:[[:space:]]*,[[:space:]]*/Requires: /' "$f" || return 1
    else
      echo "Requires: $reqs" >>"$f" || return 1
    fi
  fi
}

# win_cmake NAME SOURCE ARGS...: cmake_lib into $cache/build/NAME (log $cache/build/NAME.log), afresh.
win_cmake() {
  local name="$1" src="$2"
  shift 2
  rm -rf "$cache/build/$name"
  # cmake_lib prints the end of the log itself when a step fails.
  cmake_lib "$src" "$cache/build/$name" "$@" >&2 || {
    echo "$name: cmake configure, build or install failed (log: $cache/build/$name.log)" >&2
    return 1
  }
}

# win_done NAME SOURCE: stamps NAME as built from SOURCE.
win_done() {
  stamp "$1" "$2"
  log "$1 built in $((SECONDS - win_started))s"
}

# win_tools PACKAGE...: installs the Debian packages of this machine a library's build needs.
win_tools() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
}

# win_autotools: the variables a configure script needs to cross-compile.
win_autotools=(--host="$host" --build="$(gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)"
  CC="$win_cc" CXX="$win_cxx" AR="$win_ar" RANLIB="$win_ranlib" CFLAGS="${win_cflags[*]}"
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig")

# zlib is Debian's libz-mingw-w64-dev. Its static archive and headers are copied beside the
# libraries and named by a zlib.pc there, so that -lz means that archive and never the import
# library of zlib1.dll the same package puts next to it (and libxlsxwriter's search for minizip,
# which reads zlib.h from minizip's include folder, finds it).
win_zlib() {
  local version f
  for f in include/zlib.h include/zconf.h lib/libz.a; do
    [ -f "$win_sysroot/$f" ] || { echo "zlib: $win_sysroot/$f missing (package libz-mingw-w64-dev)" >&2; return 1; }
  done
  version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)".*/\1/p' "$win_sysroot/include/zlib.h")
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" || return 1
  install -m 644 "$win_sysroot/include/zlib.h" "$win_sysroot/include/zconf.h" "$prefix/include/" || return 1
  install -m 644 "$win_sysroot/lib/libz.a" "$prefix/lib/libz.a" || return 1
  cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF || return 1
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library (Debian's libz-mingw-w64-dev, static)
Version: ${version:-1}
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
}

# ---------------------------------------------------------------- SQLite
# The source tree makes its amalgamation on this machine (with tclsh); the amalgamation is then
# compiled for Windows. The options are Debian's own (debian/rules and its configure switches), so
# that SQL behaves on Windows as with the Linux build; the JSON functions (json_each) are built in.
win_sqlite_options=(-DSQLITE_THREADSAFE=1 -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
  -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_ENABLE_FTS4
  -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY
  -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW
  -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1
  -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25
  -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB
  -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_ENABLE_MATH_FUNCTIONS)
lib_sqlite3() {
  local src bld version
  src=$(fetch sqlite3) || return 1
  built sqlite3 "$src" && return 0
  win_begin sqlite3 "$src" || return 1
  command -v tclsh >/dev/null || { echo "sqlite3: no tclsh on this machine (Debian package tcl)" >&2; return 1; }
  bld="$cache/build/sqlite3"
  rm -rf "$bld" && mkdir -p "$bld" || return 1
  win_in "$bld" sqlite3 "configure (amalgamation, this machine)" "$src/configure" --disable-tcl \
    --disable-readline --disable-shared --enable-fts4 --enable-fts5 --enable-json || return 1
  # OPTS reaches lemon too: the grammar of UPDATE/DELETE ... LIMIT depends on it.
  win_run sqlite3 "make sqlite3.c" make -C "$bld" sqlite3.c sqlite3.h OPTS="${win_sqlite_options[*]}" || return 1
  win_run sqlite3 "compile sqlite3.c" "$win_cc" "${win_cflags[@]}" "${win_sqlite_options[@]}" \
    -c "$bld/sqlite3.c" -o "$bld/sqlite3.o" || return 1
  rm -f "$bld/libsqlite3.a"
  win_run sqlite3 "ar" "$win_ar" rcs "$bld/libsqlite3.a" "$bld/sqlite3.o" || return 1
  win_run sqlite3 "install" install -m 644 "$bld/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/" || return 1
  win_run sqlite3 "install" install -m 644 "$bld/libsqlite3.a" "$prefix/lib/" || return 1
  version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)".*/\1/p' "$bld/sqlite3.h")
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF || return 1
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine (static, Windows)
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
  win_done sqlite3 "$src"
}

# ---------------------------------------------------------------- libsodium
lib_sodium() {
  local src bld
  src=$(fetch libsodium) || return 1
  built sodium "$src" && return 0
  win_begin sodium "$src" || return 1
  bld="$cache/build/sodium"
  rm -rf "$bld" && mkdir -p "$bld" || return 1
  # Debian's source has no configure script: it is made with autoreconf, as debian/rules does.
  if [ ! -x "$src/configure" ]; then
    win_run sodium "install autoconf automake libtool" win_tools autoconf automake libtool || return 1
    win_in "$src" sodium autoreconf autoreconf -fi || return 1
  fi
  win_in "$bld" sodium configure "$src/configure" --prefix="$prefix" --disable-shared --enable-static \
    --disable-dependency-tracking "${win_autotools[@]}" || return 1
  win_run sodium make make -C "$bld" -j"$jobs" || return 1
  win_run sodium "make install" make -C "$bld" install || return 1
  rm -f "$prefix/lib/libsodium.la"
  # Static: the headers must not declare the functions as imported from a DLL.
  win_run sodium "libsodium.pc" sed -i -e '/^Cflags:/{/SODIUM_STATIC/!s/$/ -DSODIUM_STATIC/}' \
    "$prefix/lib/pkgconfig/libsodium.pc" || return 1
  win_run sodium "libsodium.pc" win_pc_fold "$prefix/lib/pkgconfig/libsodium.pc" || return 1
  win_done sodium "$src"
}

# ---------------------------------------------------------------- zstd
lib_zstd() {
  local src
  src=$(fetch libzstd) || return 1
  built zstd "$src" && return 0
  win_begin zstd "$src" || return 1
  win_cmake zstd "$src/build/cmake" -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF -DZSTD_MULTITHREAD_SUPPORT=ON \
    || return 1
  win_run zstd "libzstd.pc" win_pc_fold "$prefix/lib/pkgconfig/libzstd.pc" || return 1
  win_done zstd "$src"
}

# ---------------------------------------------------------------- minizip (zlib's contrib/minizip)
lib_minizip() {
  local src bld f objs=() headers=()
  src=$(fetch minizip) || return 1
  built minizip "$src" && return 0
  win_begin minizip "$src" || return 1
  win_zlib >>"$cache/build/minizip.log" 2>&1 || { win_fail minizip "zlib"; return 1; }
  bld="$cache/build/minizip"
  rm -rf "$bld" && mkdir -p "$bld" || return 1
  for f in ioapi zip unzip iowin32 mztools; do
    [ -f "$src/$f.c" ] || continue
    win_run minizip "compile $f.c" "$win_cc" "${win_cflags[@]}" -I"$src" -c "$src/$f.c" -o "$bld/$f.o" || return 1
    objs+=("$bld/$f.o")
  done
  win_run minizip ar "$win_ar" rcs "$bld/libminizip.a" "${objs[@]}" || return 1
  for f in ioapi zip unzip iowin32 mztools crypt; do
    [ -f "$src/$f.h" ] && headers+=("$src/$f.h")
  done
  mkdir -p "$prefix/include/minizip" || return 1
  win_run minizip install install -m 644 "${headers[@]}" "$prefix/include/minizip/" || return 1
  win_run minizip install install -m 644 "$bld/libminizip.a" "$prefix/lib/" || return 1
  cat >"$prefix/lib/pkgconfig/minizip.pc" <<EOF || return 1
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: minizip
Description: zip file manipulation library from zlib's contrib (static, Windows)
Version: $(basename "$src" | sed 's/^minizip-//; s/-[^-]*$//')
Requires: zlib
Libs: -L\${libdir} -lminizip
Cflags: -I\${includedir} -I\${includedir}/minizip
EOF
  win_done minizip "$src"
}

# ---------------------------------------------------------------- libxlsxwriter
# With the minizip above (USE_SYSTEM_MINIZIP), so that the program holds one minizip.
lib_xlsxwriter() {
  local src version
  src=$(fetch libxlsxwriter) || return 1
  built xlsxwriter "$src" && return 0
  [ -f "$prefix/lib/libminizip.a" ] || { echo "xlsxwriter: needs minizip built first" >&2; return 1; }
  win_begin xlsxwriter "$src" || return 1
  win_zlib >>"$cache/build/xlsxwriter.log" 2>&1 || { win_fail xlsxwriter "zlib"; return 1; }
  win_cmake xlsxwriter "$src" -DUSE_SYSTEM_MINIZIP=ON -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_SHARED_LIBS=OFF -DZLIB_INCLUDE_DIR="$win_sysroot/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DMINIZIP_INCLUDE_DIR="$prefix/include" -DMINIZIP_LIBRARY="$prefix/lib/libminizip.a" \
    || return 1
  version=$(sed -n 's/^#define LXW_VERSION *"\(.*\)".*/\1/p' "$src/include/xlsxwriter.h")
  cat >"$prefix/lib/pkgconfig/xlsxwriter.pc" <<EOF || return 1
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libxlsxwriter
Description: A C library for creating Excel XLSX files (static, Windows)
Version: ${version:-0}
Requires: minizip zlib
Libs: -L\${libdir} -lxlsxwriter
Cflags: -I\${includedir}
EOF
  win_done xlsxwriter "$src"
}

# ---------------------------------------------------------------- zint
# The library only, static: no Qt frontend, no command line, no PNG. zint's CMake always adds the
# DLL and the command line, so only its static target is built, and installed by hand as libzint.a
# beside zint.h (the program looks for exactly these; with no other libzint* in $prefix/lib the
# search cannot pick up an import library).
lib_zint() {
  local src bld
  src=$(fetch zint) || return 1
  built zint "$src" && return 0
  win_begin zint "$src" || return 1
  bld="$cache/build/zint"
  rm -rf "$bld" || return 1
  win_run zint "cmake configure" cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" -DZINT_STATIC=ON -DZINT_USE_PNG=OFF -DZINT_USE_QT=OFF || return 1
  win_run zint "cmake build" cmake --build "$bld" --target zint-static --parallel "$jobs" || return 1
  [ -f "$bld/backend/libzint-static.a" ] || { win_fail zint "build (no $bld/backend/libzint-static.a)"; return 1; }
  rm -f "$prefix/lib/libzint.dll.a" "$prefix/lib/libzint-static.a" "$prefix/bin/libzint.dll" "$prefix/bin/zint.exe"
  win_run zint install install -m 644 "$src/backend/zint.h" "$prefix/include/" || return 1
  win_run zint install install -m 644 "$bld/backend/libzint-static.a" "$prefix/lib/libzint.a" || return 1
  win_done zint "$src"
}

# ---------------------------------------------------------------- libpq
# Only libpq and what it needs of the server's tree: the generated headers, src/port and src/common
# (their *_shlib variants, built for libpq), made one static libpq.a. Without SSL, GSSAPI, LDAP,
# zlib, ICU or readline. Its Windows system libraries are those PostgreSQL links libpq.dll with.
win_pq_syslibs="-lsecur32 -lws2_32 -lshell32 -ladvapi32"
lib_pq() {
  local src bld objs o l version ldlibs
  src=$(fetch postgresql-15) || return 1
  built pq "$src" && return 0
  win_begin pq "$src" || return 1
  bld="$cache/build/pq"
  rm -rf "$bld" && mkdir -p "$bld" || return 1
  win_in "$bld" pq configure "$src/configure" --prefix="$prefix" --without-readline --without-zlib \
    --without-icu --without-openssl --without-gssapi --without-ldap --without-pam --without-libxml \
    --without-lz4 --without-zstd --without-llvm --without-perl --without-python --without-tcl \
    --disable-nls --disable-rpath "${win_autotools[@]}" || return 1
  win_run pq "make generated headers" make -C "$bld/src/backend" generated-headers || return 1
  win_run pq "make src/port" make -C "$bld/src/port" -j"$jobs" libpgport_shlib.a || return 1
  win_run pq "make src/common" make -C "$bld/src/common" -j"$jobs" libpgcommon_shlib.a || return 1
  # The object files of libpq.dll (less its version resource), as libpq's Makefile lists them.
  # shellcheck disable=SC2016 # make's variables
  printf 'win-print-objs:\n\t@echo $(filter-out $(WIN32RES),$(OBJS))\n' >"$bld/print-objs.mk" || return 1
  objs=$(make -s -C "$bld/src/interfaces/libpq" -f Makefile -f "$bld/print-objs.mk" win-print-objs 2>>"$cache/build/pq.log") \
    || objs=""
  [ -n "$objs" ] || { win_fail pq "listing libpq's object files"; return 1; }
  # shellcheck disable=SC2086 # a list of file names without spaces
  win_run pq "make src/interfaces/libpq" make -C "$bld/src/interfaces/libpq" -j"$jobs" $objs || return 1
  # One object of libpq's objects and what they use of the two helper archives, in which only the
  # functions libpq.dll exports (exports.txt) stay global: src/common and src/port define names
  # such as utf8_to_unicode (zint has one too), strlcpy, getopt or pthread_mutex_lock (libpq's
  # own, beside MinGW's winpthread) that would otherwise clash in the program's link. The DLL
  # export directives of the objects go too: the program exports nothing.
  sed -e '/^#/d' -e 's/[[:space:]].*//' -e '/^$/d' "$src/src/interfaces/libpq/exports.txt" >"$bld/exports.sym" || return 1
  [ -s "$bld/exports.sym" ] || { win_fail pq "reading exports.txt (no names)"; return 1; }
  # shellcheck disable=SC2046,SC2086
  win_in "$bld" pq "ld -r (libpq.o)" "$host-ld" -r -o libpq.o $(for o in $objs; do echo "src/interfaces/libpq/$o"; done) \
    src/common/libpgcommon_shlib.a src/port/libpgport_shlib.a || return 1
  win_in "$bld" pq "objcopy (libpq.o)" "$host-objcopy" --keep-global-symbols=exports.sym --remove-section=.drectve \
    libpq.o || return 1
  rm -f "$bld/libpq.a"
  win_in "$bld" pq "ar (libpq.a)" "$win_ar" rcs libpq.a libpq.o || return 1
  win_run pq install install -m 644 "$src/src/interfaces/libpq/libpq-fe.h" "$src/src/interfaces/libpq/libpq-events.h" \
    "$src/src/include/postgres_ext.h" "$bld/src/include/pg_config_ext.h" "$prefix/include/" || return 1
  win_run pq install install -m 644 "$bld/libpq.a" "$prefix/lib/" || return 1
  version=$(sed -n 's/^#define PG_VERSION "\(.*\)".*/\1/p' "$bld/src/include/pg_config.h")
  # And what configure found it needs besides (LIBS, less PostgreSQL's own archives).
  ldlibs="$win_pq_syslibs"
  # shellcheck disable=SC2013 # words of one line
  for l in $(sed -n 's/^LIBS = //p' "$bld/src/Makefile.global"); do
    case " $ldlibs " in *" $l "*) continue ;; esac
    case "$l" in -lpgcommon | -lpgport) ;; -l*) ldlibs="$ldlibs $l" ;; esac
  done
  cat >"$prefix/lib/pkgconfig/libpq.pc" <<EOF || return 1
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libpq
Description: PostgreSQL libpq library (static, Windows)
Version: ${version:-0}
Libs: -L\${libdir} -lpq $ldlibs
Cflags: -I\${includedir}
EOF
  win_done pq "$src"
}
