# shellcheck shell=bash
# The Windows stage of scripts/test: the x86-64 cross build of the plug-in, its drivers and
# every test program, run under 64-bit Wine in a prefix of its own kept in ~/.cache/cds (a CI
# clone is fresh, the cache is not). Sourced by scripts/test.
cds_windows_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64)

# Debian's 64-bit Wine: its `wine` command picks 32-bit Wine once that is installed, which
# cannot start a 64-bit program, and there is no wine64 command.
cds_wine64=/usr/lib/wine/wine64
cds_wineserver64=/usr/lib/wine/wineserver64

# cds_windows_stage ROOT JOBS
cds_windows_stage() {
  local root=$1 jobs=$2
  cds_install_packages "${cds_windows_packages[@]}" || true
  if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || [ ! -x "$cds_wine64" ]; then
    echo "SKIPPED: the Windows stage needs MinGW-w64 (x86-64, POSIX threads) and 64-bit Wine;" \
      "install ${cds_windows_packages[*]}"
    return 0
  fi
  # -O1: the tests check behaviour, not speed, and the cross build is most of the stage.
  local build=$root/build-win64
  cmake -G Ninja -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 >/dev/null
  ninja -C "$build" -j "$jobs"

  # Wine's programs spend much of their time waiting on its server, so two per core keep
  # the cores busy.
  local tests=(ctest --test-dir "$build" --output-on-failure -j $((jobs * 2)) --timeout 240)
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    # The dialog's window test needs a display: Wine draws on a virtual one. Its server and
    # desktop must start on that display too (a desktop started without one refuses every
    # window), so the whole run goes inside it.
    xvfb-run -a bash -c 'source "$0" && cds_with_wine64 "$@"' "${BASH_SOURCE[0]}" "${tests[@]}"
  else
    cds_with_wine64 "${tests[@]}"
  fi
}

# cds_with_wine64 COMMAND...: runs COMMAND with the 64-bit Wine prefix ready and its server
# up, and stops the server after.
cds_with_wine64() {
  export WINEPREFIX=${CDS_WINEPREFIX:-$HOME/.cache/cds/wine64}
  export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER=$cds_wine64
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Two runs at once would share the prefix's server, and the first to end would stop it
  # under the other: one waits for the other.
  local lock
  exec {lock}>"$WINEPREFIX.lock"
  flock "$lock"
  # One server for the whole run (each test program would otherwise start and stop its
  # own); one left running by a run that was killed serves as well.
  "$cds_wineserver64" -p 2>/dev/null || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX (first run only)"
  fi
  "$cds_wine64" wineboot -i >/dev/null 2>&1
  local status=0
  "$@" || status=$?
  "$cds_wineserver64" -k 2>/dev/null || true
  exec {lock}>&-
  return "$status"
}
