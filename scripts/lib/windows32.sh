# shellcheck shell=bash
# The 32-bit half of the Windows stage of scripts/test: the i686 cross build of the plug-in,
# the simulated driver DLLs and the tests of the 32-bit binary contract (thiscall slots and
# host tables, stdcall driver calls, the data source recording from the simulated drivers),
# run under 32-bit Wine inside the test machine of scripts/vm, whose kernel runs 32-bit code
# where this machine's may not. One boot runs them all; the Wine prefix is kept in
# ~/.cache/cds/wine32 (a new one takes minutes, a CI clone is fresh, the cache is not).
# Sourced by scripts/test; run alone with: bash scripts/lib/windows32.sh
cds_windows32_packages=(g++-mingw-w64-i686-posix libz-mingw-w64-dev wine wine32:i386)

# Test programs: their build targets and ctest names alike.
cds_windows32_tests=(plugin_abi_test data_source_test acquisition_test
  adapter_vector_binding_test adapter_pcan_binding_test cansim_exports_test)

# cds_windows32_stage ROOT JOBS
cds_windows32_stage() {
  local root=$1 jobs=$2
  cds_add_architecture i386 || true
  cds_install_packages "${cds_windows32_packages[@]}" || true
  if ! command -v i686-w64-mingw32-g++-posix >/dev/null || [ ! -x /usr/lib/wine/wine ]; then
    echo "SKIPPED: the 32-bit Windows tests need MinGW-w64 (i686, POSIX threads) and 32-bit" \
      "Wine; install ${cds_windows32_packages[*]}"
    return 0
  fi
  cds_vm_check "$root" "the 32-bit Windows tests" || return 0
  # -O1 as the x86-64 half: the tests check behaviour and the contract, not speed.
  local build=$root/build-win32
  cmake -G Ninja -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 >/dev/null
  ninja -C "$build" -j "$jobs" "${cds_windows32_tests[@]}"

  local cache=$HOME/.cache/cds/wine32 names
  mkdir -p "$cache"
  names=$(IFS='|' && echo "${cds_windows32_tests[*]}|plugin_exports_test")
  # Two runs at once would share one prefix through two Wine servers: one waits.
  flock "$cache/.lock" "$root/scripts/vm" --timeout 2400 --share "$cache" \
    "$root/scripts/lib/vm/wine32-tests" "$build" "$cache/prefix" "^($names)\$" -j 2
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  cds_root=$(cd "$(dirname "$0")/../.." && pwd)
  # shellcheck source=SCRIPTDIR/deps.sh
  source "$cds_root/scripts/lib/deps.sh"
  # shellcheck source=SCRIPTDIR/vm/check.sh
  source "$cds_root/scripts/lib/vm/check.sh"
  cds_windows32_stage "$cds_root" "${CDS_JOBS:-$(nproc)}"
fi
