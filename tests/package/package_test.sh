#!/usr/bin/env bash
# The Debian package of this build, unpacked where no build tree is: cds-host must find the
# plug-in, the drivers and the examples from its installed paths alone. The build tree is
# hidden under an empty folder in a private mount namespace, so a lookup that still went
# there fails here instead of passing by luck.
#
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd) version=$2
# Outside the build tree, which the checks hide.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cds-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$scratch/cpack/can-data-source_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: no package $deb"; ls "$scratch/cpack"; exit 1; }

# What a fresh system must install with it.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsqlite3-0 libcairo2 libsocketcan2 libstdc++6; do
  [[ $depends == *"$library"* ]] || { echo "FAIL: Depends lacks $library: $depends"; exit 1; }
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"

# The checks, with the build tree out of sight when a mount namespace can be
# had (unshare -rm is refused in some containers: then the checks run as they are).
cat >"$scratch/checks.sh" <<'CHECKS'
set -euo pipefail
root=$1 version=$2 out=$3
unset CDS_DRIVER_PATH CANSIM_CONFIG CDS_SOCKETCAN_CONFIG
export HOME=$out/home XDG_STATE_HOME=$out/state CDS_PROFILE=$out/profile.ini
mkdir -p "$HOME"
host=$root/usr/bin/cds-host
examples=$root/usr/share/cds/examples

[ "$("$host" --version)" = "cds-host $version" ] || { echo "FAIL: --version"; exit 1; }
"$host" replay "$examples/demo_trace.log" --params "$examples/can_parameters.csv" \
  --out "$out/demo.sqlite" --max >"$out/replay.txt" 2>&1 || { cat "$out/replay.txt"; exit 1; }
grep -Eq "stored: +[1-9][0-9]* samples" "$out/replay.txt" || { cat "$out/replay.txt"; exit 1; }
"$host" adapters >"$out/adapters.txt" 2>&1 || { cat "$out/adapters.txt"; exit 1; }
grep -q "SocketCAN driver libraries in $root/usr/lib/cds/drivers/socketcan" "$out/adapters.txt" ||
  { cat "$out/adapters.txt"; exit 1; }
echo "package checks passed"
CHECKS

# shellcheck disable=SC2016 # expanded by the inner shell, in the namespace
hide=(bash -c 'mount -t tmpfs none "$0" && exec bash "$@"' "$build")
if unshare -rm true 2>/dev/null; then
  unshare -rm "${hide[@]}" "$scratch/checks.sh" "$root" "$version" "$scratch"
else
  echo "note: no private mount namespace here, the build tree stays visible"
  bash "$scratch/checks.sh" "$root" "$version" "$scratch"
fi
