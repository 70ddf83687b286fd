#pragma once

#include "drawcoords.h"
#include "drawqueueitem.h"
#include "image.h"
#include "texture.h"
#include "uienums.h"

#include <framework/markup/declarations.h>
#include <framework/stdext/shared_object.h>
#include <framework/stdext/size.h>

#include <array>
#include <string>
#include <vector>

class BitmapFont;
using BitmapFontPtr = stdext::shared_object_ptr<BitmapFont>;

// Glyphs of the bytes from firstGlyph to 255, cut from one image of equal
// cells. Text is a byte string: one glyph per byte, bytes below 32 are not
// drawn and '\n' starts a new line. The fields are written only by load.
class BitmapFont : public stdext::shared_object
{
public:
    explicit BitmapFont(const std::string& name);

    // Reads a "Font" description, measures the glyphs and copies the image
    // into the fonts atlas. Main thread only; throws on a bad description.
    void load(const VKMLNodePtr& fontNode);
    // Width of every glyph: up to its rightmost column holding a visible pixel,
    // the whole cell when there is none. Pixels outside the image count as transparent.
    void measureGlyphWidths(const Image& image, const Size& cellSize);
    // Where each glyph lies when the font image has its top-left corner at atlasPos.
    void placeGlyphs(const Point& atlasPos, int imageWidth, const Size& cellSize);

    // The top-left corner of each character relative to the text box, in a
    // vector of the calling thread that the next call overwrites; it may hold
    // more entries than the text has characters.
    const std::vector<Point>& layoutGlyphs(const std::string& text, Fw::AlignmentFlag align, Size* textBoxSize = nullptr) const;
    // One textured rectangle per visible glyph, placed and clipped inside rect.
    // glyphQuadEnds, when given, receives for each printable character (byte 32
    // and above) the number of rectangles appended up to and including it.
    void fillTextCoords(DrawCoords& coords, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                        std::vector<int>* glyphQuadEnds = nullptr) const;
    // The text with line breaks (and hyphens in words too long for a line) so
    // that lines fit maxWidth; the colour runs are moved to stay on their characters.
    std::string wrapText(const std::string& text, int maxWidth, ColorRuns* colors = nullptr, bool excludeHyphen = false) const;

    // Queue the text on currentDrawQueue.
    void drawText(const std::string& text, const Rect& rect, Fw::AlignmentFlag align, const Color& color = Color::white,
                  bool shadow = false, const std::string& shader = "");
    void drawColoredText(const std::string& text, const Rect& rect, Fw::AlignmentFlag align, const ColorRuns& colors);

    const std::string& getName() const { return name; }

    std::string name;
    int glyphHeight = 0;
    int firstGlyph = 32;
    int yOffset = 0;
    int id;
    Size glyphSpacing{-1, -1};
    // The fonts atlas once loaded, not the font's own image.
    TexturePtr texture;
    std::array<Rect, 256> glyphsTextureCoords;
    std::array<Size, 256> glyphsSize;

private:
    // Copies the font image into the fonts atlas and points the glyphs there.
    void cacheInFontsAtlas(const std::string& textureFile, const Size& cellSize);
    int glyphAdvance(uint8_t glyph) const { return glyphsSize[glyph].width() + glyphSpacing.width(); }
};
