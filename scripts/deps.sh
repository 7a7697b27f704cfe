# Installs the Debian packages Rigbay needs, only those missing. Sourced by scripts/run and scripts/test.
RIGBAY_PACKAGES=(build-essential cmake pkg-config qt6-base-dev qt6-image-formats-plugins libgl-dev
  libicu-dev nlohmann-json3-dev qtkeychain-qt6-dev libbenchmark-dev zlib1g-dev)
# What the tests need besides: a session bus with a keyring and openssl for the stand-in's
# certificate; for the Windows program, the cross compilers, ninja and the tools that unpack and
# patch Debian's sources, Wine that runs its tests, fonts for their offscreen windows, and the
# virtual display, window tool and screenshot that check the zip.
RIGBAY_TEST_PACKAGES=(dbus gnome-keyring openssl g++-mingw-w64-x86-64-posix ninja-build xz-utils patch
  wine wine64 fonts-dejavu-core zip unzip xvfb xdotool imagemagick)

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
