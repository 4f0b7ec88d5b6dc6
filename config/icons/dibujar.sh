#!/usr/bin/env bash
# Draws the application icon, a quib's face, and writes every size the build
# and the Windows resources use. The results are committed, so the build never
# runs this; run it again only to change the art:
#
#   bash config/icons/dibujar.sh
#
# Needs ImageMagick (convert) and python3 (to pack icon.ico).
set -euo pipefail
cd "$(dirname "$0")"
CONVERT=${CONVERT:-convert}

# Drawn once at 1024 px and scaled down, so that the small sizes stay smooth.
"$CONVERT" -size 1024x1024 xc:none \
  -fill '#00000033' -draw 'ellipse 512,960 300,40 0,360' \
  -fill '#6c5ce7' -stroke '#3b2f9e' -strokewidth 28 -draw 'circle 512,520 512,90' \
  -stroke none -fill '#a29bfe' -draw 'ellipse 380,300 110,70 0,360' \
  -fill white -stroke '#2d2466' -strokewidth 14 \
  -draw 'ellipse 380,470 82,104 0,360' -draw 'ellipse 644,470 82,104 0,360' \
  -stroke none -fill '#1e1a3c' -draw 'circle 396,492 396,444' -draw 'circle 660,492 660,444' \
  -fill white -draw 'circle 414,470 414,454' -draw 'circle 678,470 678,454' \
  -fill '#ff7aa8cc' -draw 'ellipse 290,640 58,36 0,360' -draw 'ellipse 734,640 58,36 0,360' \
  -fill none -stroke '#1e1a3c' -strokewidth 40 -draw 'path "M 372,650 Q 512,790 652,650"' \
  PNG32:grande.png

for s in 16 24 32 48 64 128 256; do
  "$CONVERT" grande.png -filter Lanczos -resize ${s}x${s} -define png:exclude-chunks=date,time \
    -strip PNG32:${s}x${s}.png
done
rm grande.png

# icon.ico holds the six images of the icon group as PNG streams, in order.
python3 - <<'PY'
import struct
sizes = [16, 24, 32, 48, 64, 256]
data = [open(f"{s}x{s}.png", "rb").read() for s in sizes]
out = struct.pack("<HHH", 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
for s, d in zip(sizes, data):
    side = 0 if s == 256 else s
    out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(d), offset)
    offset += len(d)
open("icon.ico", "wb").write(out + b"".join(data))
PY
