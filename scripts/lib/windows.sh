# The Windows stage of scripts/test: the x86-64 cross build of the plug-in, its drivers and
# every test program, run under wine64 in a prefix of its own kept in ~/.cache/cds (a CI
# clone is fresh, the cache is not). Sourced by scripts/test.
cds_windows_packages=(g++-mingw-w64-x86-64-posix wine64 wine)

# cds_windows_stage ROOT JOBS
cds_windows_stage() {
  local root=$1 jobs=$2
  cds_install_packages "${cds_windows_packages[@]}" || true
  if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
    echo "SKIPPED: the Windows stage needs MinGW-w64 (x86-64, POSIX threads) and wine64;" \
      "install ${cds_windows_packages[*]}"
    return 0
  fi
  local build=$root/build-win64
  cmake -G Ninja -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS=-O2 -DCMAKE_CXX_FLAGS=-O2 >/dev/null
  ninja -C "$build" -j "$jobs"

  export WINEPREFIX=${CDS_WINEPREFIX:-$HOME/.cache/cds/wine64}
  export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$(dirname "$WINEPREFIX")"
  # One server for the whole run (each test program would otherwise start and stop its
  # own), ended however the stage ends.
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true' RETURN
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX (first run only)"
  fi
  # Debian's `wine` starts the 32-bit loader once wine32 is installed, and this machine may
  # run no 32-bit code: the 64-bit loader, as the toolchain file names it.
  local wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine=wine
  "$wine" wineboot -i >/dev/null 2>&1
  # The dialog's window test needs a display: Wine draws on a virtual one.
  local display=()
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    display=(xvfb-run -a)
  fi
  "${display[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 240
}
