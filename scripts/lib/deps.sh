# Installs the Debian packages the build, the tests and the demo need, only when one is
# missing, so a second run does nothing. Sourced by the scripts in scripts/.
cds_packages=(
  cmake ninja-build g++ pkg-config ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3
  libgtk-3-dev xvfb xauth
)

cds_install_deps() {
  cds_install_packages "${cds_packages[@]}"
}

# cds_install_packages PACKAGE...: installs those of PACKAGE... that are missing.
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
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}
