# shellcheck shell=bash
# Sourced by scripts/windows.sh. Gathers into one folder what tarnwick.exe needs on a clean Windows:
#
#   deploy_windows EXE STAGE
#
#   STAGE/tarnwick.exe            the program, stripped
#   STAGE/*.dll                   every DLL it loads, found by walking the imports of the program and of
#                                 the plugins: Qt from the cross-built prefix, the MinGW-w64 runtime
#                                 (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) from Debian's packages
#   STAGE/plugins/...             Qt's Windows platform, style and print plugins, image formats, TLS
#   STAGE/qt.conf                 points Qt at plugins/ and translations/ beside the program
#   STAGE/translations/qtbase_zh_CN.qm   Chinese texts of Qt's own dialogs (Debian's qt6-translations-l10n)
#   STAGE/tarnwick.ico            the program icon, for the shortcuts and the uninstall entry
#   STAGE/README.txt, LICENSE.txt
#
# Windows' own DLLs are left out. A DLL that is neither Windows' own nor found fails the deployment.
# Uses $prefix (set by windows.sh) or TARNWICK_WIN_PREFIX.

_deploy_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
_deploy_host=x86_64-w64-mingw32

# The folders a non-system DLL is looked for in, in order.
_deploy_dirs() {
  local pfx="$1" gcc
  echo "$pfx/bin"
  echo "$pfx/lib"
  # The posix-threads runtime (the win32 one beside it is a different libstdc++).
  gcc=$(find "/usr/lib/gcc/$_deploy_host" -mindepth 1 -maxdepth 1 -type d -name "*-posix" 2>/dev/null | sort -V | tail -1)
  [ -n "$gcc" ] && echo "$gcc"
  echo "/usr/$_deploy_host/lib"
  echo "/usr/$_deploy_host/bin"
}

# _deploy_is_system NAME: true for a DLL that Windows itself provides. MinGW-w64 carries an import
# library for each of those (libkernel32.a, libwinspool.a, ...); the API sets are forwarders.
_deploy_is_system() {
  local lower base
  lower=$(printf '%s' "$1" | tr '[:upper:]' '[:lower:]')
  case "$lower" in
    api-ms-win-* | ext-ms-*) return 0 ;;
  esac
  base="${lower%.*}"
  [ -f "/usr/$_deploy_host/lib/lib$base.a" ]
}

# _deploy_imports FILE: the DLL names FILE imports, one a line.
_deploy_imports() {
  "$_deploy_host-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*\([^[:space:]]*\).*/\1/p' | sort -u
}

deploy_windows() {
  local exe="$1" stage="$2"
  local pfx="${prefix:-${TARNWICK_WIN_PREFIX:-}}"
  if [ -z "$exe" ] || [ -z "$stage" ]; then
    echo "deploy_windows: usage: deploy_windows EXE STAGE" >&2
    return 1
  fi
  if [ -z "$pfx" ] || [ ! -d "$pfx" ]; then
    echo "deploy_windows: the Windows library prefix is not set or missing ('$pfx')" >&2
    return 1
  fi
  if [ ! -f "$exe" ]; then
    echo "deploy_windows: the program $exe does not exist" >&2
    return 1
  fi
  # An earlier deployment (whole or failed) is replaced; any other non-empty folder is refused
  # rather than emptied.
  if [ -d "$stage" ] && [ -n "$(ls -A "$stage")" ]; then
    if [ -f "$stage/tarnwick.exe" ]; then
      rm -rf "$stage"
    else
      echo "deploy_windows: $stage is not empty and holds no earlier deployment; not touching it" >&2
      return 1
    fi
  fi
  mkdir -p "$stage"

  local -a dirs
  mapfile -t dirs < <(_deploy_dirs "$pfx")

  cp "$exe" "$stage/tarnwick.exe"

  # Qt plugins: the Windows platform plugin is required, the others are taken when Qt has them.
  local plugins="$pfx/plugins" rel f
  if [ ! -f "$plugins/platforms/qwindows.dll" ]; then
    echo "deploy_windows: Qt's Windows platform plugin $plugins/platforms/qwindows.dll is missing" >&2
    return 1
  fi
  # qoffscreen: the commands that write a PDF (--report, --labels, --overdue) draw without a screen.
  local -a plugin_files=(platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll
    printsupport/windowsprintersupport.dll)
  for f in "$plugins"/imageformats/*.dll "$plugins"/tls/*.dll; do
    [ -f "$f" ] && plugin_files+=("${f#"$plugins"/}")
  done
  for rel in "${plugin_files[@]}"; do
    [ -f "$plugins/$rel" ] || continue
    mkdir -p "$stage/plugins/$(dirname "$rel")"
    cp "$plugins/$rel" "$stage/plugins/$rel"
  done

  # Every DLL the program and the plugins import, and theirs in turn.
  local -A seen=()
  local -a queue missing=()
  local file name key d found
  mapfile -t queue < <(find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \))
  while [ ${#queue[@]} -gt 0 ]; do
    file="${queue[0]}"
    queue=("${queue[@]:1}")
    while IFS= read -r name; do
      [ -n "$name" ] || continue
      key=$(printf '%s' "$name" | tr '[:upper:]' '[:lower:]')
      [ -n "${seen[$key]:-}" ] && continue
      seen[$key]=1
      found=""
      for d in "${dirs[@]}"; do
        [ -d "$d" ] || continue
        found=$(find "$d" -maxdepth 1 -type f -iname "$name" -print -quit)
        [ -n "$found" ] && break
      done
      if [ -n "$found" ]; then
        cp "$found" "$stage/$(basename "$found")"
        queue+=("$stage/$(basename "$found")")
      elif ! _deploy_is_system "$name"; then
        missing+=("$name (needed by $(basename "$file"))")
      fi
    done < <(_deploy_imports "$file")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "deploy_windows: these DLLs are not Windows' own and were found neither in $pfx nor in MinGW-w64's folders:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    return 1
  fi

  # Plugins beside the program; QLibraryInfo reads the translations folder from here too.
  printf '[Paths]\r\nPrefix = .\r\nPlugins = plugins\r\nTranslations = translations\r\n' >"$stage/qt.conf"

  local qm=/usr/share/qt6/translations/qtbase_zh_CN.qm
  if [ ! -f "$qm" ]; then
    echo "deploy_windows: $qm is missing (package qt6-translations-l10n)" >&2
    return 1
  fi
  mkdir -p "$stage/translations"
  cp "$qm" "$stage/translations/"

  # The icon the program itself is built with, else one made from the PNG.
  if [ -f "$_deploy_root/packaging/windows/tarnwick.ico" ]; then
    cp "$_deploy_root/packaging/windows/tarnwick.ico" "$stage/tarnwick.ico"
  else
    convert "$_deploy_root/packaging/tarnwick.png" -define icon:auto-resize=256,64,48,32,24,16 \
      "$stage/tarnwick.ico" || { echo "deploy_windows: could not make tarnwick.ico" >&2; return 1; }
  fi

  sed 's/$/\r/' "$_deploy_root/packaging/copyright" >"$stage/LICENSE.txt"
  sed 's/$/\r/' >"$stage/README.txt" <<'EOF'
Tarnwick 租书店

启动：双击 tarnwick.exe，或使用“开始”菜单中的“Tarnwick 租书店”。

数据（书目、会员、租借记录、设置与备份）保存在 %LOCALAPPDATA%\Tarnwick，
与程序文件分开存放。卸载程序只删除程序文件和快捷方式，不会删除这些数据；
如需彻底清除，请在确认已另行备份后手动删除该文件夹。
EOF

  local stripped
  while IFS= read -r stripped; do
    "$_deploy_host-strip" --strip-unneeded "$stripped" \
      || { echo "deploy_windows: could not strip $stripped" >&2; return 1; }
  done < <(find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \))

  echo "deploy_windows: $(find "$stage" -type f | wc -l) files, $(du -sh "$stage" | cut -f1) in $stage"
}
