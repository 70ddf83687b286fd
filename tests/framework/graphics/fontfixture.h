#pragma once

// A bitmap font whose glyphs are bars of known widths, as an image for the
// measurement and as ready metrics for layout tests.
#include <framework/graphics/bitmapfont.h>

#include <vector>

namespace fontfixture {

constexpr int CellWidth = 8;
constexpr int CellHeight = 14;
constexpr int GlyphHeight = 12;
constexpr int Columns = 16;
constexpr int SpaceWidth = 4;

// Visible columns at the left of the glyph's cell; 0 leaves the cell empty.
// 'a' has 5, 'b' 6.
constexpr int barWidth(int glyph) { return (glyph + 4) % 8; }
constexpr int glyphWidth(int glyph) { return barWidth(glyph) ? barWidth(glyph) : CellWidth; }

inline Rect corners(int x1, int y1, int x2, int y2)
{
    Rect r;
    r.setCoords(x1, y1, x2, y2);
    return r;
}

// The rectangles behind each six-vertex group of an array.
inline std::vector<Rect> rectsOf(const VertexArray& array)
{
    std::vector<Rect> out;
    const float* v = array.vertices();
    for(uint32_t i = 0; i + 12 <= array.floatCount(); i += 12)
        out.push_back(corners(int(v[i]), int(v[i + 1]), int(v[i + 10]) - 1, int(v[i + 11]) - 1));
    return out;
}

// RGBA cells of 16 a row from byte 32 on, `rows` rows. Each bar is opaque
// white over the glyph rows; a stray pixel in the last column under the glyph
// rows must not count.
inline ImagePtr glyphImage(int rows = 14)
{
    const ImagePtr image(new Image(Size(Columns * CellWidth, rows * CellHeight)));
    std::vector<uint8_t>& pixels = image->getPixels();
    auto set = [&](int x, int y) {
        const size_t at = (size_t(y) * size_t(image->getWidth()) + size_t(x)) * 4;
        pixels[at] = pixels[at + 1] = pixels[at + 2] = pixels[at + 3] = 255;
    };
    for(int glyph = 32; glyph < 32 + Columns * rows && glyph < 256; ++glyph) {
        const int x0 = (glyph - 32) % Columns * CellWidth, y0 = (glyph - 32) / Columns * CellHeight;
        for(int x = 0; x < barWidth(glyph); ++x)
            for(int y = 0; y < GlyphHeight; ++y)
                set(x0 + x, y0 + y);
        set(x0 + CellWidth - 1, y0 + GlyphHeight);
    }
    return image;
}

// The font as loading makes it from glyphImage, placed at the atlas origin.
inline BitmapFontPtr barFont(const Size& spacing = Size(1, 0), int yOffset = 2)
{
    const BitmapFontPtr font(new BitmapFont("bars"));
    font->glyphHeight = GlyphHeight;
    font->yOffset = yOffset;
    font->glyphSpacing = spacing;
    for(int glyph = 32; glyph < 256; ++glyph)
        font->glyphsSize[glyph] = Size(glyphWidth(glyph), GlyphHeight);
    font->glyphsSize[32].setWidth(SpaceWidth);
    font->glyphsSize['\n'] = Size(1, GlyphHeight);
    font->placeGlyphs(Point(0, 0), Columns * CellWidth, Size(CellWidth, CellHeight));
    font->texture = TexturePtr(new Texture(Size(Columns * CellWidth, 14 * CellHeight)));
    return font;
}

} // namespace fontfixture
