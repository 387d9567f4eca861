#!/usr/bin/env bash
# Redraws the icon pictures from their SVG sources: PNGs for people, and
# blanker/icons.cpp, the pixel tables the program carries as icon resources.
# Needs ImageMagick (/usr/bin/convert) and python3; run by hand after an edit.
set -euo pipefail
cd "$(dirname "$0")"
/usr/bin/convert -background none idlereel.svg -resize 32x32 -depth 8 PNG32:idlereel_32.png
/usr/bin/convert -background none idlereel.svg -resize 64x64 -depth 8 PNG32:idlereel_64.png
/usr/bin/convert -background none about.svg -resize 32x32 -depth 8 PNG32:about_32.png
python3 - idlereel_32.png kIdleReelPixels about_32.png kAboutPixels >../icons.cpp <<'PY'
import subprocess, sys
print("// IdleReel's icon pictures (0xAARRGGBB, rows top down), made from")
print("// blanker/icons/*.svg by blanker/icons/make_icons.sh; do not edit.")
print('#include "blanker/icons.h"')
print()
args = sys.argv[1:]
for png, name in zip(args[0::2], args[1::2]):
    raw = subprocess.run(["/usr/bin/convert", png, "-depth", "8", "rgba:-"],
                         check=True, capture_output=True).stdout
    pixels = [raw[i:i + 4] for i in range(0, len(raw), 4)]
    assert len(pixels) == 32 * 32
    print(f"const uint32_t {name}[32 * 32] = {{")
    for row in range(32):
        words = []
        for r, g, b, a in pixels[row * 32:(row + 1) * 32]:
            words.append(f"0x{a:02x}{r:02x}{g:02x}{b:02x}")
        for half in (words[:8], words[8:16], words[16:24], words[24:]):
            print("    " + ", ".join(half) + ",")
    print("};")
    print()
PY
