#!/bin/sh
# Installs the Debian 12 packages the build and the tests need, when missing.
# Run as root (or with sudo available). npm packages come from `npm ci`,
# which the CMake build runs itself.
set -eu

PACKAGES="
build-essential cmake pkg-config git
libgtk-3-dev libwebkit2gtk-4.1-dev fonts-noto-color-emoji
libbrotli-dev nlohmann-json3-dev libgtest-dev
libdeflate-dev libjpeg62-turbo-dev libpng-dev python3
nodejs npm
xvfb xauth xdotool webkit2gtk-driver
chromium chromium-driver
imagemagick poppler-utils libheif-examples libimage-exiftool-perl unzip
libheif-dev libpoppler-cpp-dev libpoppler-private-dev liblcms2-dev
clang libfuzzer-14-dev shared-mime-info
dpkg-dev file lintian desktop-file-utils appstream dbus
liblcms2-utils
libpoppler-glib-dev libcairo2-dev zlib1g-dev groff-base ghostscript libtasn1-doc
at-spi2-core gir1.2-atspi-2.0 python3-gi
python3-opencv opencv-data
"
# What each is for:
#  build-essential cmake pkg-config git   the C++ toolchain and the build
#  libgtk-3-dev libwebkit2gtk-4.1-dev     window, web view, dialogs, URL opener
#  fonts-noto-color-emoji                 the section icons of the page are emoji
#  libbrotli-dev                          the resource table (encoder at build, decoder at run)
#  nlohmann-json3-dev                     JSON on the command channel
#  libgtest-dev                           native unit tests
#  libdeflate-dev libjpeg62-turbo-dev     native encoders: DEFLATE for PNG, PDF images and ZIP entries; JPEG
#  libpng-dev python3                     native tests and benchmark: PNG read back and zlib reference; ZIP read back
#  nodejs npm                             the page's build (Vite) and tests; node >= 20.19 is needed
#  xvfb xauth xdotool webkit2gtk-driver   end-to-end tests: a display, real input, WebDriver
#  chromium chromium-driver               end-to-end tests of the web app build in headless Chromium
#  imagemagick poppler-utils libheif-examples libimage-exiftool-perl unzip
#                                         test fixtures and checks of the saved files
#  libheif-dev                            native HEIC/HEIF decoding in the media module
#  libpoppler-cpp-dev                     native PDF page rasterising in the media module
#  libpoppler-private-dev                 a page's /UserUnit, which poppler's public APIs do not give (read through its core)
#  liblcms2-dev                           HEIC colours: embedded ICC profiles and nclx primaries to sRGB
#  clang libfuzzer-14-dev                 fuzzing the native request parsing with libFuzzer (needs clang)
#  shared-mime-info                       the MIME database GIO types dropped files from, as the picker does
#  dpkg-dev file                          the Debian package: dpkg-shlibdeps computes its Depends
#  lintian desktop-file-utils appstream   checks of the package, its desktop entry and its metadata
#  dbus                                   dbus-run-session: a private session bus for the test of
#                                         a second start handing its files to the running window
#  liblcms2-utils                         transicc: the expected sRGB colours of HEIC test files with an ICC profile
#  libpoppler-glib-dev libcairo2-dev      PDF output that keeps PDF pages as vectors (poppler drawing into a cairo PDF surface)
#  zlib1g-dev                             native tests read the PDF writer's compressed page content back
#  groff-base ghostscript libtasn1-doc    the vector-page benchmark: a 36-page TeX manual, or one typeset by groff + ps2pdf
#  ghostscript                            the password-protected PDF fixture (gs encrypts it)
#  at-spi2-core gir1.2-atspi-2.0 python3-gi
#                                         the page's text read through its accessibility tree where
#                                         no WebDriver session can be held (a web process that dies)
#  python3-opencv opencv-data             the face detector benchmark: OpenCV's Haar cascade as a candidate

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
