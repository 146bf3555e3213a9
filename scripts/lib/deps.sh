# Installs the Debian packages the build, the tests, the demo and the test machine need, only
# when one is missing, so a second run does nothing. Sourced by the scripts in scripts/.
cds_packages=(
  cmake ninja-build g++ pkg-config ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3
  zlib1g-dev
  libcairo2-dev
  libgtk-3-dev xvfb xauth
  libsocketcan-dev
  clang libclang-rt-14-dev
  dpkg-dev
)

# What scripts/package needs beyond the build: the Windows zip's cross compiler, and a fresh
# Debian root to install the package into.
cds_package_packages=(g++-mingw-w64-i686-posix debootstrap)

# What scripts/vm needs to boot its test machine, and what the tests run inside it use.
cds_vm_packages=(
  qemu-system-x86 qemu-utils busybox-static cpio
  can-utils
)

# Why each package is needed, printed when it is installed.
declare -A cds_package_reasons=(
  [cmake]="configures the build"
  [ninja-build]="runs the build"
  [g++]="compiles the plug-in, the drivers and the host"
  [pkg-config]="finds SQLite, Cairo and GTK for the build"
  [ccache]="keeps compiled objects between builds"
  [googletest]="the unit and end-to-end tests"
  [libgtest-dev]="the unit and end-to-end tests"
  [libgmock-dev]="the unit and end-to-end tests"
  [libbenchmark-dev]="the benchmarks"
  [libsqlite3-dev]="the reference host's session files"
  [sqlite3]="looking into session files by hand"
  [zlib1g-dev]="the simulated drivers inflate the compressed containers of BLF traces"
  [libz-mingw-w64-dev]="BLF traces in the Windows build of the simulated drivers"
  [libcairo2-dev]="cds-host plot draws its images with Cairo"
  [libgtk-3-dev]="the settings dialog in a real window"
  [xvfb]="the dialog's window tests without a display"
  [xauth]="the dialog's window tests without a display"
  [g++-mingw-w64-x86-64-posix]="the Windows build of the plug-in and its tests"
  [wine64]="runs the Windows tests"
  [netpbm]="turns the Win32 dialog's picture into a PNG"
  [dpkg-dev]="the Debian package's dependencies (dpkg-shlibdeps) and its test"
  [g++-mingw-w64-i686-posix]="the 32-bit Windows DLL of the zip and its tests"
  [debootstrap]="a fresh Debian root that scripts/package installs the package into"
)

# Another package manager (an unattended upgrade, say) may hold the lock: wait for it
# rather than fail.
cds_apt_lock_wait_seconds=${CDS_APT_LOCK_WAIT:-900}

cds_install_deps() {
  cds_install_packages "${cds_packages[@]}"
}

cds_install_vm_deps() {
  cds_install_packages "${cds_vm_packages[@]}"
}

# cds_add_architecture ARCH: lets apt install packages built for ARCH (wine32:i386 for the
# 32-bit Windows tests); the next cds_install_packages that finds one missing updates the
# package lists first.
cds_add_architecture() {
  if dpkg --print-foreign-architectures | grep -qx "$1"; then
    return 0
  fi
  if [ "$(id -u)" -eq 0 ]; then
    dpkg --add-architecture "$1"
  else
    sudo dpkg --add-architecture "$1"
  fi
}

# cds_install_packages PACKAGE...: installs those not yet installed.
cds_install_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  for package in "${missing[@]}"; do
    echo "Installing $package: ${cds_package_reasons[$package]:-needed by the build}"
  done
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  local lock=(-o "DPkg::Lock::Timeout=$cds_apt_lock_wait_seconds")
  $sudo apt-get "${lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq "${missing[@]}"
}
