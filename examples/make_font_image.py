#!/usr/bin/env python3
"""Draws the example fonts' glyph images: characters 32 to 127 in a grid of
16 columns, each a 5x8 pixel glyph (the eighth row for the descenders of g,
j, p, q and y).

- example-font.png, the interface's: each glyph drawn twice as large in a
  12x16 cell;
- example-names.png, the one of names and texts over the map: each glyph as
  it is with a dark outline in an 8x12 cell, so that it reads over any ground
  and ends above a creature's health bar.

Usage: make_font_image.py [FOLDER]   (default: data/fonts)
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
    "7f09090906" "3e4151215e" "7f09192946" "4649494931" "01017f0101" "3f4040403f" "0718601807" "7f2018207f"
    "6314081463" "0304780403" "6151494543" "007f414100" "0204081020" "0041417f00" "0402010204" "4040404040"
    "0001020400" "2054545478" "7f48444438" "3844444420" "384444487f" "3854545418" "087e090102" "081454543c"
    "7f08040478" "00447d4000" "2040443d00" "007f102844" "00417f4000" "7c04180478" "7c08040478" "3844444438"
    "7c14141408" "081414187c" "7c08040408" "4854545420" "043f444020" "3c4040207c" "1c2040201c" "3c4030403c"
    "4428102844" "0c5050503c" "4464544c44" "0008364100" "00007f0000" "0041360800" "0804081008" "0000000000"
)
COLUMNS = 16
GLYPH_W, GLYPH_H = 5, 8

# Letters that reach below the line, by rows from the top (rows 6 and 7 lie
# below the others' last row, 6).
DESCENDERS = {
    "g": ["     ", "     ", " ####", "#   #", "#   #", " ####", "    #", " ### "],
    "j": ["   # ", "     ", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "],
    "p": ["     ", "     ", "#### ", "#   #", "#   #", "#### ", "#    ", "#    "],
    "q": ["     ", "     ", " ####", "#   #", "#   #", " ####", "    #", "    #"],
    "y": ["     ", "     ", "#   #", "#   #", "#   #", " ####", "    #", " ### "],
}


def glyph_columns():
    """Five column bytes per glyph, least significant bit at the top."""
    columns = bytearray(GLYPHS)
    for char, rows in DESCENDERS.items():
        at = (ord(char) - 32) * 5
        for x in range(GLYPH_W):
            columns[at + x] = sum(1 << y for y in range(GLYPH_H) if rows[y][x] == "#")
    return bytes(columns)


def lit(columns, glyph, x, y):
    return 0 <= x < GLYPH_W and 0 <= y < GLYPH_H and (columns[glyph * 5 + x] >> y) & 1


def png(width, height, rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


WHITE, OUTLINE = b"\xff\xff\xff\xff", b"\x10\x10\x10\xff"


def draw(columns, cell_w, cell_h, scale, outline):
    count = len(columns) // 5
    rows = (count + COLUMNS - 1) // COLUMNS
    width, height = COLUMNS * cell_w, rows * cell_h
    pixels = [bytearray(width * 4) for _ in range(height)]
    border = 1 if outline else 0

    def put(x, y, rgba):
        pixels[y][x * 4:x * 4 + 4] = rgba

    for glyph in range(count):
        left, top = glyph % COLUMNS * cell_w + border, glyph // COLUMNS * cell_h + border
        for x in range(-border, GLYPH_W * scale + border):
            for y in range(-border, GLYPH_H * scale + border):
                if lit(columns, glyph, x // scale, y // scale):
                    put(left + x, top + y, WHITE)
                elif outline and any(lit(columns, glyph, (x + dx) // scale, (y + dy) // scale)
                                     for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                    put(left + x, top + y, OUTLINE)
    return png(width, height, [bytes(r) for r in pixels])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "data", "fonts")
    columns = glyph_columns()
    for name, image in (("example-font.png", draw(columns, 12, 16, 2, False)),
                        ("example-names.png", draw(columns, 8, 12, 1, True))):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(image)


if __name__ == "__main__":
    main()
