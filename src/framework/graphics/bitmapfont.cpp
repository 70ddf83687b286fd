/*
 * Turns byte strings into textured rectangles using glyphs cut from a grid image. load has to come
 * first: it settles the glyph sizes, then has the image copied into the shared fonts atlas and
 * computes each glyph's place there from those sizes. For drawing, fillTextCoords gets character
 * positions from layoutGlyphs, aligns the text box in the target rectangle and clips each glyph.
 * wrapText works on the string beforehand, inserting line breaks by the same glyph advances and
 * shifting colour runs to match. drawText and drawColoredText only queue the request.
 */
#include "bitmapfont.h"
#include "drawqueue.h"
#include "painter.h"
#include "textureatlas.h"
#include "texturemanager.h"

#include <framework/markup/vkmlnode.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/string.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace {

// Atomic, so fonts constructed on different threads still get different ids.
std::atomic<int> s_nextFontId{0};

bool isPrintable(uint8_t c) { return c >= 32; }

// Glyph cells side by side in rows; a cell wider than the image leaves no column.
int cellColumns(int imageWidth, const Size& cellSize)
{
    // Rounds down, so a partial cell at the right edge is not used: an image 100 wide with cells
    // of 16 has 6 columns. A cell width of zero or less also ends in the exception instead of a
    // division by zero.
    const int columns = cellSize.width() > 0 ? imageWidth / cellSize.width() : 0;
    if(columns <= 0)
        stdext::throw_exception("glyph cells are wider than the font image");
    return columns;
}

} // namespace

BitmapFont::BitmapFont(const std::string& name) : name(name), id(s_nextFontId++)
{
    glyphsSize.fill(Size(-1, -1));
}

void BitmapFont::load(const VKMLNodePtr& fontNode)
{
    const VKMLNodePtr textureNode = fontNode->at("texture");
    const std::string textureFile = stdext::resolve_path(textureNode->value<std::string>(), textureNode->source());
    const Size cellSize = fontNode->valueAt<Size>("glyph-size");
    glyphHeight = fontNode->valueAt<int>("height");
    yOffset = fontNode->valueAt<int>("y-offset", 0);
    firstGlyph = fontNode->valueAt<int>("first-glyph", 32);
    // The glyph loops start here and index arrays of 256 entries, so a value outside the range
    // would write or read out of bounds.
    if(firstGlyph < 0 || firstGlyph > 255)
        stdext::throw_exception("first-glyph must lie between 0 and 255");
    glyphSpacing = fontNode->valueAt<Size>("spacing", Size(0, 0));
    const int spaceWidth = fontNode->valueAt<int>("space-width", cellSize.width());

    // A fixed width saves loading and scanning the image's pixels.
    if(const VKMLNodePtr fixedWidth = fontNode->get("fixed-glyph-width")) {
        const int width = fixedWidth->value<int>();
        for(int glyph = firstGlyph; glyph < 256; ++glyph)
            glyphsSize[glyph] = Size(width, glyphHeight);
    } else if(const ImagePtr image = Image::load(textureFile)) {
        measureGlyphWidths(*image, cellSize);
    }

    // Set after measuring, which would overwrite it: a blank cell has no visible pixel and would
    // measure as wide as the whole cell.
    glyphsSize[32].setWidth(spaceWidth);
    glyphsSize[127].setWidth(1);
    glyphsSize['\n'] = Size(1, glyphHeight);

    // Has to come last, because the texture rectangles are computed from the final glyph widths.
    cacheInFontsAtlas(textureFile, cellSize);
}

void BitmapFont::measureGlyphWidths(const Image& image, const Size& cellSize)
{
    const int columns = cellColumns(image.getWidth(), cellSize);
    const int imageWidth = image.getWidth(), imageHeight = image.getHeight();
    const int bpp = image.getBpp();
    const std::vector<uint8_t>& pixels = image.getPixels();
    // With 2 or 4 bytes per pixel the last byte is taken as alpha, and any value but 0 is visible.
    // Without alpha every pixel inside the image is visible, so a cell fully inside it measures
    // its full width.
    const bool hasAlpha = bpp == 2 || bpp == 4;
    auto visible = [&](int x, int64_t y) {
        if(x < 0 || y < 0 || x >= imageWidth || y >= imageHeight)
            return false;
        const size_t at = (size_t(y) * size_t(imageWidth) + size_t(x)) * size_t(bpp);
        // Guards against a pixel buffer shorter than the image's dimensions call for.
        if(at + size_t(bpp) > pixels.size())
            return false;
        return !hasAlpha || pixels[at + size_t(bpp) - 1] != 0;
    };

    for(int glyph = firstGlyph; glyph < 256; ++glyph) {
        // Cells are numbered from firstGlyph, left to right and then down. With firstGlyph 32 and
        // 16 columns, byte 65 is cell 33, in column 1 of row 2.
        const int i = glyph - firstGlyph;
        const int x0 = (i % columns) * cellSize.width();
        // In 64 bits, so a large cell height from the description cannot overflow the product.
        const int64_t y0 = int64_t(i / columns) * cellSize.height();
        int width = cellSize.width();
        // Rows below the image are transparent: the scan stops there.
        const int64_t rowEnd = std::min<int64_t>(y0 + glyphHeight, imageHeight);
        for(int x = x0; x < x0 + cellSize.width(); ++x) {
            for(int64_t y = y0; y < rowEnd; ++y) {
                if(visible(x, y)) {
                    // Later columns overwrite earlier ones, so the rightmost visible column
                    // decides. The break leaves only the scan down this column.
                    width = x - x0 + 1;
                    break;
                }
            }
        }
        glyphsSize[glyph] = Size(width, glyphHeight);
    }
}

void BitmapFont::placeGlyphs(const Point& atlasPos, int imageWidth, const Size& cellSize)
{
    const int columns = cellColumns(imageWidth, cellSize);
    for(int glyph = firstGlyph; glyph < 256; ++glyph) {
        const int i = glyph - firstGlyph;
        const int x1 = atlasPos.x + (i % columns) * cellSize.width();
        const int y1 = atlasPos.y + (i / columns) * cellSize.height();
        // Right and bottom are inclusive, hence the - 1: a glyph 7 wide at x = 16 covers 16 to 22.
        // The widths must be final before this runs.
        glyphsTextureCoords[glyph].setCoords(x1, y1, x1 + glyphsSize[glyph].width() - 1, y1 + glyphHeight - 1);
    }
}

const std::vector<Point>& BitmapFont::layoutGlyphs(const std::string& text, Fw::AlignmentFlag align, Size* textBoxSize) const
{
    // Kept per thread so that repeated layouts reuse the memory. A caller must finish with the
    // returned positions before laying out another text on the same thread.
    thread_local std::vector<Point> positions;
    thread_local std::vector<int> lineWidths;

    const size_t n = text.size();
    // Empty text still has the height of one line. The positions returned are left over from
    // earlier calls, so callers go by the text's length.
    if(n == 0) {
        if(textBoxSize)
            *textBoxSize = Size(0, glyphHeight);
        return positions;
    }
    if(positions.size() < n)
        positions.resize(n);

    const bool alignRight = align & Fw::AlignRight;
    const bool alignCenter = align & Fw::AlignHorizontalCenter;
    int maxWidth = 0;
    lineWidths.clear();
    // Line widths matter only for right or centred text or when the box is wanted. Otherwise the
    // list stays empty and each line starts at 0.
    if(alignRight || alignCenter || textBoxSize) {
        int lineWidth = 0;
        for(size_t i = 0; i < n; ++i) {
            const uint8_t c = uint8_t(text[i]);
            if(c == '\n') {
                lineWidths.push_back(lineWidth);
                lineWidth = 0;
            } else if(isPrintable(c)) {
                lineWidth += glyphsSize[c].width();
                // Spacing goes between glyphs and not after the last one of a line: three glyphs
                // of width 5 with spacing 1 make 17.
                if(i + 1 < n && text[i + 1] != '\n')
                    lineWidth += glyphSpacing.width();
            }
        }
        lineWidths.push_back(lineWidth);
        maxWidth = *std::max_element(lineWidths.begin(), lineWidths.end());
    }

    // Aligns the lines with each other inside the box, whose width is the longest line. For lines
    // of 17 and 5, the second starts at 12 when right-aligned and at 6 when centred. Right wins if
    // both flags are set.
    auto lineStart = [&](size_t line) {
        if(line >= lineWidths.size())
            return 0;
        if(alignRight)
            return maxWidth - lineWidths[line];
        if(alignCenter)
            return (maxWidth - lineWidths[line]) / 2;
        return 0;
    };

    size_t line = 0;
    int x = lineStart(0);
    int y = yOffset;
    for(size_t i = 0; i < n; ++i) {
        const uint8_t c = uint8_t(text[i]);
        // The pen moves before the position is stored, so a newline byte gets the start of the
        // line it opens.
        if(c == '\n') {
            y += glyphHeight + glyphSpacing.height();
            x = lineStart(++line);
        }
        positions[i] = Point(x, y);
        if(isPrintable(c))
            x += glyphAdvance(c);
    }

    if(textBoxSize)
        *textBoxSize = Size(maxWidth, y + glyphHeight);
    return positions;
}

void BitmapFont::fillTextCoords(DrawCoords& coords, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                                std::vector<int>* glyphQuadEnds) const
{
    // glyphQuadEnds receives nothing in this case, not even zeros.
    if(!rect.isValid() || !texture)
        return;
    Size box;
    const std::vector<Point>& positions = layoutGlyphs(text, align, &box);

    // The lines are already aligned with each other; this moves the whole box inside rect. A box
    // 17 wide centred in 100 is shifted by 41. The shift is negative when the text is larger than
    // rect, and the clipping below handles that.
    int dx = 0, dy = 0;
    if(align & Fw::AlignBottom)
        dy = rect.height() - box.height();
    else if(align & Fw::AlignVerticalCenter)
        dy = (rect.height() - box.height()) / 2;
    if(align & Fw::AlignRight)
        dx = rect.width() - box.width();
    else if(align & Fw::AlignHorizontalCenter)
        dx = (rect.width() - box.width()) / 2;

    int quads = 0;
    for(size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = uint8_t(text[i]);
        if(!isPrintable(c))
            continue;
        Rect src = glyphsTextureCoords[c];
        int x1 = positions[i].x + dx, y1 = positions[i].y + dy;
        int x2 = x1 + glyphsSize[c].width() - 1, y2 = y1 + glyphsSize[c].height() - 1;
        // Coordinates are still relative to rect here, so a glyph ending before 0 lies wholly
        // outside and is dropped.
        if(y2 >= 0 && x2 >= 0) {
            if(y1 < 0) {
                // The source is cut by as many pixels as the target, which keeps the scale at 1:1.
                // With y1 = -3 the source loses its top 3 rows and the glyph starts at 0.
                src.setTop(src.top() - y1);
                y1 = 0;
            }
            if(x1 < 0) {
                src.setLeft(src.left() - x1);
                x1 = 0;
            }
            Rect glyph;
            glyph.setCoords(x1 + rect.left(), y1 + rect.top(), x2 + rect.left(), y2 + rect.top());
            // Now in rect's own coordinates; the right and bottom edges are cut the same way,
            // again from source and target alike.
            if(glyph.intersects(rect)) {
                if(glyph.bottom() > rect.bottom()) {
                    src.setBottom(src.bottom() - (glyph.bottom() - rect.bottom()));
                    glyph.setBottom(rect.bottom());
                }
                if(glyph.right() > rect.right()) {
                    src.setRight(src.right() - (glyph.right() - rect.right()));
                    glyph.setRight(rect.right());
                }
                coords.addRect(glyph, src);
                ++quads;
            }
        }
        // Clipped-away glyphs get an entry too, so the list stays indexed by printable character:
        // three glyphs with the middle one outside give 1, 1, 2.
        if(glyphQuadEnds)
            glyphQuadEnds->push_back(quads);
    }
}

std::string BitmapFont::wrapText(const std::string& text, int maxWidth, ColorRuns* colors, bool excludeHyphen) const
{
    const size_t n = text.size();
    std::string out;
    out.reserve(2 * n);

    // For every printable byte written: the index among the text's printable
    // bytes of the one it copies; a hyphen takes that of the byte before it.
    std::vector<int> sources;
    // Maps a byte's position to the number of printable bytes before it: "a\nb" gives 0, 1, 1.
    std::vector<int> printableIndex;
    if(colors) {
        printableIndex.resize(n);
        int count = 0;
        for(size_t k = 0; k < n; ++k) {
            printableIndex[k] = count;
            count += isPrintable(uint8_t(text[k]));
        }
    }
    auto write = [&](size_t from, size_t to) {
        out.append(text, from, to - from);
        if(colors)
            for(size_t k = from; k < to; ++k)
                if(isPrintable(uint8_t(text[k])))
                    sources.push_back(printableIndex[k]);
    };
    // Repeating the previous index keeps sources in ascending order, which the binary search at
    // the end relies on. With nothing written yet, -1 sorts before every real index.
    auto writeHyphen = [&] {
        out += '-';
        if(colors)
            sources.push_back(sources.empty() ? -1 : sources.back());
    };
    // Moves the caller's wordStart past the blank that separated two words, since a line break
    // takes its place.
    auto dropLeadingBlank = [&](size_t& wordStart, size_t end) {
        if(wordStart < end && text[wordStart] == ' ')
            ++wordStart;
    };

    int lineWidth = 0, wordWidth = 0;
    size_t wordStart = 0;
    for(size_t i = 0; i < n; ++i) {
        const uint8_t c = uint8_t(text[i]);
        if(c == '\n' || c == ' ') {
            // A word is complete only at a blank or newline, so its break is decided here, before
            // it is written. With advances of 5 and a limit of 30, "aaa" fills 15; " bbb" adds 20,
            // and 35 puts the break before "bbb".
            lineWidth += wordWidth;
            if(lineWidth > maxWidth) {
                dropLeadingBlank(wordStart, i);
                out += '\n';
                lineWidth = wordWidth;
            }
            write(wordStart, i);
            if(c == '\n') {
                out += '\n';
                lineWidth = wordWidth = 0;
                wordStart = i + 1;
            } else {
                // The blank is not written yet: it leads the next word and counts in that word's
                // width, so it can be dropped if a break falls there.
                wordStart = i;
                wordWidth = glyphAdvance(c);
            }
        } else if(isPrintable(c)) {
            wordWidth += glyphAdvance(c);
            // The word alone exceeds a line, so what precedes this glyph is written out and the
            // glyph opens the next piece. With advances of 5 and a limit of 12, "abcde" becomes
            // "ab-", "cd-" and "e" on three lines.
            if(wordWidth > maxWidth) {
                // Text already on the line is ended first, so the long word starts on a line of
                // its own.
                if(lineWidth != 0)
                    out += '\n';
                dropLeadingBlank(wordStart, i);
                write(wordStart, i);
                if(!excludeHyphen)
                    writeHyphen();
                out += '\n';
                wordWidth = glyphAdvance(c);
                lineWidth = 0;
                wordStart = i;
            }
        }
    }
    // The last word has no blank or newline after it, so its break and its write happen after the
    // loop.
    if(lineWidth + wordWidth > maxWidth)
        out += '\n';
    write(wordStart, n);

    if(colors)
        for(auto& [end, color] : *colors)
            end = int(std::lower_bound(sources.begin(), sources.end(), end) - sources.begin());
    return out;
}

void BitmapFont::drawText(const std::string& text, const Rect& rect, Fw::AlignmentFlag align, const Color& color, bool shadow,
                          const std::string& shader)
{
    // Without a current draw queue the call does nothing.
    if(currentDrawQueue)
        currentDrawQueue->addText(BitmapFontPtr(this), text, rect, align, color, shadow, shader);
}

void BitmapFont::drawColoredText(const std::string& text, const Rect& rect, Fw::AlignmentFlag align, const ColorRuns& colors)
{
    if(currentDrawQueue)
        currentDrawQueue->addColoredText(BitmapFontPtr(this), text, rect, align, colors);
}

void BitmapFont::cacheInFontsAtlas(const std::string& textureFile, const Size& cellSize)
{
    const TexturePtr fontImage = g_textures.getTexture(textureFile);
    // A newly made font then keeps a null texture, and fillTextCoords adds nothing for it.
    if(!fontImage)
        return;
    const int imageWidth = fontImage->getWidth();
    // Called only for its exception, so cells that do not fit are refused before the image takes
    // up room in the atlas.
    cellColumns(imageWidth, cellSize);
    if(currentPainter)
        currentPainter->updateTexture(*fontImage);
    const Point atlasPos = g_atlas.cacheFont(fontImage);
    texture = g_atlas.getTexture(Atlas::FontsAtlas);
    // The glyph rectangles are offset by the image's place in the atlas, so they are valid only
    // together with the atlas texture set above.
    placeGlyphs(atlasPos, imageWidth, cellSize);
}
