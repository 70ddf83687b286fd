#!/usr/bin/env python3
"""Draws the example font's glyph image: characters 32 to 127 in a grid of
16 columns, each a 5x7 pixel glyph drawn twice as large in a 12x16 cell.

Usage: make_font_image.py [OUTPUT.png]   (default: data/fonts/example-font.png)
"""
import os
import struct
import sys
import zlib

# Five columns per glyph, least significant bit at the top, from character 32 on.
GLYPHS = bytes.fromhex(
    "0000000000" "00005f0000" "0007000700" "147f147f14" "242a7f2a12" "2313086462" "3649552250" "0005030000"
    "001c224100" "0041221c00" "082a1c2a08" "08083e0808" "0050300000" "0808080808" "0060600000" "2010080402"
    "3e5149453e" "00427f4000" "4261514946" "2141454b31" "1814127f10" "2745454539" "3c4a494930" "0171090503"
    "3649494936" "064949291e" "0036360000" "0056360000" "0814224100" "1414141414" "0041221408" "0201510906"
    "3249794136" "7e1111117e" "7f49494936" "3e41414122" "7f4141221c" "7f49494941" "7f09090101" "3e41415132"
    "7f0808087f" "00417f4100" "2040413f01" "7f08142241" "7f40404040" "7f0204027f" "7f0408107f" "3e4141413e"
    "7f09090906" "3e4151215e" "7f09192946" "4649494931" "01017f0101" "3f4040403f" "1f2040201f" "7f2018207f"
    "6314081463" "0304780403" "6151494543" "007f414100" "0204081020" "0041417f00" "0402010204" "4040404040"
    "0001020400" "2054545478" "7f48444438" "3844444420" "384444487f" "3854545418" "087e090102" "081454543c"
    "7f08040478" "00447d4000" "2040443d00" "007f102844" "00417f4000" "7c04180478" "7c08040478" "3844444438"
    "7c14141408" "081414187c" "7c08040408" "4854545420" "043f444020" "3c4040207c" "1c2040201c" "3c4030403c"
    "4428102844" "0c5050503c" "4464544c44" "0008364100" "00007f0000" "0041360800" "0804081008" "0000000000"
)
COLUMNS, CELL_W, CELL_H, SCALE = 16, 12, 16, 2


def lit(glyph, x, y):
    return (GLYPHS[glyph * 5 + x] >> y) & 1


def png(width, height, rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    count = len(GLYPHS) // 5
    rows = (count + COLUMNS - 1) // COLUMNS
    width, height = COLUMNS * CELL_W, rows * CELL_H
    pixels = [bytearray(width * 4) for _ in range(height)]
    for glyph in range(count):
        left, top = glyph % COLUMNS * CELL_W, glyph // COLUMNS * CELL_H + 1
        for x in range(5 * SCALE):
            for y in range(7 * SCALE):
                if lit(glyph, x // SCALE, y // SCALE):
                    pixels[top + y][(left + x) * 4:(left + x) * 4 + 4] = b"\xff\xff\xff\xff"
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "data", "fonts", "example-font.png")
    with open(out, "wb") as f:
        f.write(png(width, height, [bytes(r) for r in pixels]))


if __name__ == "__main__":
    main()
