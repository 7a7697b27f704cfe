# Installs the Debian packages Rigbay needs, only those missing. Sourced by scripts/run and scripts/test.
RIGBAY_PACKAGES=(build-essential cmake pkg-config qt6-base-dev qt6-image-formats-plugins libgl-dev
  libicu-dev nlohmann-json3-dev qtkeychain-qt6-dev libbenchmark-dev zlib1g-dev)
# What the tests need besides: a session bus with a keyring, and the cross compiler and Wine that
# build and run the Windows side of the platform layer, and openssl for the stand-in's certificate.
RIGBAY_TEST_PACKAGES=(dbus gnome-keyring g++-mingw-w64-x86-64-posix wine wine64 openssl)

install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
}
