#!/bin/sh
# Installs the Debian 12 packages the build and the tests need, when missing.
# Run as root (or with sudo available). npm packages come from `npm ci`,
# which the CMake build runs itself.
set -eu

PACKAGES="
build-essential cmake pkg-config git
libgtk-3-dev libwebkit2gtk-4.1-dev fonts-noto-color-emoji
libbrotli-dev nlohmann-json3-dev libgtest-dev
nodejs npm
xvfb xauth xdotool webkit2gtk-driver
imagemagick poppler-utils libheif-examples libimage-exiftool-perl unzip ghostscript
"
# What each is for:
#  build-essential cmake pkg-config git   the C++ toolchain and the build
#  libgtk-3-dev libwebkit2gtk-4.1-dev     window, web view, dialogs, URL opener
#  fonts-noto-color-emoji                 the section icons of the page are emoji
#  libbrotli-dev                          the resource table (encoder at build, decoder at run)
#  nlohmann-json3-dev                     JSON on the command channel
#  libgtest-dev                           native unit tests
#  nodejs npm                             the page's build (Vite) and tests; node >= 20.19 is needed
#  xvfb xauth xdotool webkit2gtk-driver   end-to-end tests: a display, real input, WebDriver
#  imagemagick poppler-utils libheif-examples libimage-exiftool-perl unzip
#                                         test fixtures and checks of the saved files
#  ghostscript                            the password-protected PDF fixture (gs encrypts it)

missing=""
for p in $PACKAGES; do
  # nodejs may come from elsewhere than Debian (a newer one); keep it.
  if [ "$p" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing:$missing"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi

node -e '
const [maj, min] = process.versions.node.split(".").map(Number);
if (maj < 20 || (maj === 20 && min < 19)) {
  console.error("Node.js " + process.versions.node + " is too old for the page build: 20.19 or newer is needed.");
  process.exit(1);
}'
