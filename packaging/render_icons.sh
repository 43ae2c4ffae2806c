#!/bin/sh
# Renders the application icon's PNG sizes from its SVG source (librsvg2-bin's rsvg-convert).
# The PNGs are committed, so building and packaging need no SVG renderer; run this again after
# changing icons/norimo.svg.
set -eu
cd "$(dirname "$0")/icons"
for size in 48 128 256; do
  rsvg-convert --width "$size" --height "$size" norimo.svg --output "norimo-$size.png"
done
