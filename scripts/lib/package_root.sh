# shellcheck shell=bash
# A fresh Debian 12 root for scripts/package: debootstrap's minimal system, made once and
# kept in ~/.cache/cds (CDS_PACKAGE_ROOT overrides), used through a writable overlay in a
# private mount namespace, so every test starts from the same untouched root and leaves
# nothing behind. Sourced by scripts/package.

# cds_package_root_test DEB VERSION: installs DEB with apt into a fresh root and runs the
# commands the README documents from the installed paths; no build tree exists there.
cds_package_root_test() {
  local deb=$1 version=$2
  local base=${CDS_PACKAGE_ROOT:-$HOME/.cache/cds/debian12-root}
  if [ ! -f "$base/.ready" ]; then
    echo "Making a fresh Debian 12 root in $base (first run only)"
    rm -rf "$base.tmp"
    debootstrap --variant=minbase bookworm "$base.tmp" >"$base.log" 2>&1 ||
      { tail -20 "$base.log"; return 1; }
    rm -rf "$base"
    mv "$base.tmp" "$base"
    touch "$base/.ready"
  fi
  local scratch
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/cds-package-root.XXXXXX")
  mkdir -p "$scratch"/{upper,work,root}
  cp "$deb" "$scratch/upper.deb"
  cat >"$scratch/inside.sh" <<'INSIDE'
set -eu
cd /tmp
export DEBIAN_FRONTEND=noninteractive
apt-get -qq update
apt-get -qq install -y ./package.deb >/tmp/install.log 2>&1 || { tail -30 /tmp/install.log; exit 1; }
export HOME=/tmp/home
mkdir -p "$HOME"
version=$1
[ "$(cds-host --version)" = "cds-host $version" ] || { echo "FAIL: cds-host --version"; exit 1; }
examples=/usr/share/cds/examples
cds-host replay "$examples/demo_trace.log" --params "$examples/can_parameters.csv" \
  --out /tmp/demo.sqlite --max
cds-host inspect /tmp/demo.sqlite | head -5
cds-host adapters
echo "the package installs and runs in a fresh Debian 12 root"
INSIDE
  local status=0
  # The machine's own Debian sources (updates and security included), and its name server.
  unshare --mount --pid --fork --propagation private bash -s "$base" "$scratch" "$version" <<'NAMESPACE' || status=$?
set -eu
base=$1 scratch=$2 version=$3
new=$scratch/root
mount -t overlay overlay -o "lowerdir=$base,upperdir=$scratch/upper,workdir=$scratch/work" "$new"
mount -t proc proc "$new/proc"
cp /etc/resolv.conf "$new/etc/resolv.conf"
# Debian's own source files only: another archive's would need keys the new root lacks.
for sources in /etc/apt/sources.list /etc/apt/sources.list.d/debian.sources; do
  if [ -s "$sources" ]; then
    rm -f "$new/etc/apt/sources.list"
    cp "$sources" "$new/etc/apt/sources.list.d/"
  fi
done
cp "$scratch/upper.deb" "$new/tmp/package.deb"
cp "$scratch/inside.sh" "$new/tmp/inside.sh"
chroot "$new" /bin/sh /tmp/inside.sh "$version"
NAMESPACE
  rm -rf "$scratch"
  return "$status"
}
