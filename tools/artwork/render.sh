#!/bin/sh
# Regenerates the artwork PNGs under resources/ from the SVG sources.
# Needs node, rsvg-convert (Debian package librsvg2-bin) and ImageMagick's identify.
# The build does not run this; the PNGs are committed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
svg="$here/svg"
res="$root/resources"

node "$here/make-svg.mjs"
mkdir -p "$res/marks" "$res/icon"

render() { # src.svg dest.png width height
  rsvg-convert -w "$3" -h "$4" -f png -o "$2" "$1"
  got=$(identify -format '%wx%h' "$2")
  [ "$got" = "$3x$4" ] || { echo "$2: $got, expected $3x$4" >&2; exit 1; }
}

render "$svg/orval-baner-digital.svg" "$res/orval-baner-digital.png" 2048 230
# The banner has no transparency: flatten to RGB on white.
convert "$res/orval-baner-digital.png" -background white -alpha remove -alpha off "$res/orval-baner-digital.png"

while read -r key w h; do
  render "$svg/mark-$key.svg" "$res/marks/$key.png" "$w" "$h"
done <<LIST
horizontal 1186 384
horizontal-lema 1185 720
horizontal-denominacion 1146 573
horizontal-denominacion-lema 1146 898
vertical 863 599
vertical-lema 863 864
vertical-denominacion 912 848
vertical-denominacion-lema 912 1127
LIST

for s in 16 24 32 48 64 256; do
  render "$svg/icon.svg" "$res/icon/icon-$s.png" "$s" "$s"
done
# The web app's icons (its manifest names them).
mkdir -p "$res/web-icons"
render "$svg/icon.svg" "$res/web-icons/icon-192.png" 192 192
render "$svg/icon.svg" "$res/web-icons/icon-512.png" 512 512
render "$svg/icon-maskable.svg" "$res/web-icons/icon-maskable-512.png" 512 512
echo "artwork written under $res"
