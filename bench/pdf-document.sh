#!/bin/sh
# One PDF with vector pages against today's raster archive, on a 36-page
# manual typeset by TeX (Debian's libtasn1 manual) or, without it, the first
# 36 pages of the bash manual typeset here by groff. Run after building:
#   sh bench/pdf-document.sh [build dir]
set -eu
BUILD=${1:-build}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
SOURCE=/usr/share/doc/libtasn1-doc/libtasn1.pdf
if [ ! -f "$SOURCE" ]; then
  zcat /usr/share/man/man1/bash.1.gz | groff -man -Tps -dpaper=a4 -P-pa4 > "$OUT/manual.ps"
  ps2pdf -dFirstPage=1 -dLastPage=36 -sPAPERSIZE=a4 "$OUT/manual.ps" "$OUT/manual.pdf"
  SOURCE="$OUT/manual.pdf"
fi
"$BUILD/bench_pdf_document" "$SOURCE" "$OUT" 50
