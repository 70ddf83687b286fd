/*
 * Checks a bitmap font from its glyph image to finished text: glyph widths are measured from the
 * pixels, glyphs are placed in an atlas, and text is then laid out, clipped, aligned and wrapped
 * with those sizes. The later tests start from the fixture's ready font and overwrite its widths
 * where round numbers make the sums easier. Rectangles given by corners include their right and
 * bottom pixels.
 */
#include "fontfixture.h"

#include <framework/stdext/exception.h>

#include <gtest/gtest.h>

namespace {

using namespace fontfixture;

const Size Cell(CellWidth, CellHeight);

TEST(BitmapFont, MeasuredWidthsReachTheRightmostVisibleColumnOfTheGlyphRows)
{
    BitmapFont font("bars");
    font.glyphHeight = GlyphHeight;
    font.measureGlyphWidths(*glyphImage(), Cell);
    for(int glyph = 32; glyph < 256; ++glyph)
        EXPECT_EQ(font.glyphsSize[glyph], Size(glyphWidth(glyph), GlyphHeight)) << "glyph " << glyph;
    EXPECT_EQ(font.glyphsSize['a'].width(), 5);
    // A cell without visible pixels keeps the full cell width rather than 0, so such a glyph still
    // takes room in a line.
    EXPECT_EQ(font.glyphsSize['|'].width(), CellWidth); // empty cell
}

TEST(BitmapFont, CellsBeyondTheImageAreEmptyAndCellsWiderThanTheImageAreRefused)
{
    BitmapFont font("short");
    font.glyphHeight = GlyphHeight;
    // Two rows of 16 cells hold glyphs 32 to 63. Glyph 63 is the last one measured from pixels,
    // and from 64 on the cells lie below the image.
    font.measureGlyphWidths(*glyphImage(2), Cell);
    EXPECT_EQ(font.glyphsSize[32 + 31].width(), glyphWidth(32 + 31));
    for(int glyph = 32 + 32; glyph < 256; ++glyph)
        ASSERT_EQ(font.glyphsSize[glyph].width(), CellWidth) << "glyph " << glyph;

    // Cells and glyphs far taller than the image are read no further than its last row.
    font.glyphHeight = 1 << 30;
    font.measureGlyphWidths(*glyphImage(), Size(CellWidth, 1 << 24));
    // '1' is cell 17, so its row starts at y 16777216, far below the image, and it counts as
    // empty.
    EXPECT_EQ(font.glyphsSize['1'].width(), CellWidth);

    // One pixel narrower than a cell leaves no whole column, and a cell width of 0 gives no column
    // count at all. Both must throw before glyphs are assigned to columns and rows.
    const Image narrow(Size(CellWidth - 1, 100));
    EXPECT_THROW(font.measureGlyphWidths(narrow, Cell), stdext::exception);
    EXPECT_THROW(font.measureGlyphWidths(narrow, Size(0, CellHeight)), stdext::exception);
    EXPECT_THROW(font.placeGlyphs(Point(0, 0), CellWidth - 1, Cell), stdext::exception);
}

TEST(BitmapFont, GlyphsLieInTheirCellsFromTheAtlasPosition)
{
    const BitmapFontPtr font = barFont();
    // Cells are 8 x 14 here, so 'a' starts at 100 + 1 * 8 = 108 and 200 + 4 * 14 = 256. Its
    // rectangle covers the measured 5 x 12 pixels, not the whole cell.
    font->placeGlyphs(Point(100, 200), Columns * CellWidth, Cell);
    // 'a' is cell 65: column 1, row 4.
    EXPECT_EQ(font->glyphsTextureCoords['a'], corners(108, 256, 112, 267));
    EXPECT_EQ(font->glyphsTextureCoords[' '], corners(100, 200, 103, 211));
}

// Positions are given per byte of the text, control bytes included. A newline already has the
// start of the line after it, as in "a\nbb", where entry 1 is (0, 14).
struct LayoutCase
{
    std::string text;
    int align;
    std::vector<Point> positions;
    Size box;
};

TEST(BitmapFont, LayoutPlacesLinesAgainstEachOtherInsideTheTextBox)
{
    // 'a' 5 and 'b' 6 wide, spacing (1, 0), first line at y 2, glyphs 12 high.
    const std::vector<LayoutCase> cases = {
        {"", Fw::AlignTopLeft, {}, Size(0, 12)},
        {"ab", Fw::AlignTopLeft, {{0, 2}, {6, 2}}, Size(12, 14)},
        {"a\nbb", Fw::AlignTopLeft, {{0, 2}, {0, 14}, {0, 14}, {7, 14}}, Size(13, 26)},
        {"a\nbb", Fw::AlignTopRight, {{8, 2}, {0, 14}, {0, 14}, {7, 14}}, Size(13, 26)},
        {"a\nbb", Fw::AlignCenter, {{4, 2}, {0, 14}, {0, 14}, {7, 14}}, Size(13, 26)},
        {"bb\na", Fw::AlignCenter, {{0, 2}, {7, 2}, {4, 14}, {4, 14}}, Size(13, 26)},
        // Control bytes take no room.
        {"a\tb", Fw::AlignTopLeft, {{0, 2}, {6, 2}, {6, 2}}, Size(12, 14)},
    };
    const BitmapFontPtr font = barFont();
    for(const LayoutCase& c : cases) {
        Size box;
        const std::vector<Point>& positions = font->layoutGlyphs(c.text, Fw::AlignmentFlag(c.align), &box);
        EXPECT_EQ(box, c.box) << c.text;
        // The returned list may be longer than the text, so just the entries that belong to the
        // text are compared.
        ASSERT_GE(positions.size(), c.positions.size());
        for(size_t i = 0; i < c.positions.size(); ++i)
            EXPECT_EQ(positions[i], c.positions[i]) << c.text << " at " << i;
    }

    Size box;
    // Vertical spacing is added between lines but not after the last: lines start at 2, 17 and 32,
    // and the box ends at 32 + 12 = 44.
    barFont(Size(1, 3))->layoutGlyphs("a\nb\nb", Fw::AlignTopLeft, &box);
    EXPECT_EQ(box, Size(6, 2 + 2 * (12 + 3) + 12));
}

TEST(BitmapFont, ClippedGlyphsAreCutByMovingTheirTextureRects)
{
    // "aaaa" is 23 x 12; centred in 7 x 8 it starts 8 left of and 2 above the rectangle.
    const BitmapFontPtr font = barFont(Size(1, 0), 0);
    DrawCoords coords;
    std::vector<int> quadEnds;
    // The four glyphs start at x 2, 8, 14 and 20. The first and last fall outside 10 to 16, the
    // second loses two columns on its left and the third two on its right. Texture rects move by
    // the same amounts, so the visible part is not rescaled.
    font->fillTextCoords(coords, "aaaa", corners(10, 20, 16, 27), Fw::AlignCenter, &quadEnds);

    // 'a' lies at (8, 56)-(12, 67) in the atlas.
    EXPECT_EQ(rectsOf(*coords.vertices()), (std::vector<Rect>{corners(10, 20, 12, 27), corners(14, 20, 16, 27)}));
    EXPECT_EQ(rectsOf(*coords.texCoords()), (std::vector<Rect>{corners(10, 58, 12, 65), corners(8, 58, 10, 65)}));
    // Entry i is the number of quads made up to and including byte i, so a glyph clipped away
    // repeats the number before it.
    EXPECT_EQ(quadEnds, (std::vector<int>{0, 1, 2, 2}));
}

TEST(BitmapFont, AlignmentPlacesTheTextBoxInTheRectangle)
{
    const BitmapFontPtr font = barFont(Size(1, 0), 0);
    const Rect rect = corners(0, 0, 99, 49);
    struct Case
    {
        int align;
        Point topLeft;
    };
    // The box of "a" is 5 x 12 in a 100 x 50 rectangle: bottom right leaves 95 and 38, and
    // centring halves these to 47 and 19, dropping the fraction.
    for(const Case& c : {Case{Fw::AlignTopLeft, {0, 0}}, Case{Fw::AlignBottomRight, {95, 38}}, Case{Fw::AlignCenter, {47, 19}}}) {
        DrawCoords coords;
        font->fillTextCoords(coords, "a", rect, Fw::AlignmentFlag(c.align));
        const std::vector<Rect> rects = rectsOf(*coords.vertices());
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0].topLeft(), c.topLeft) << c.align;
    }

    DrawCoords coords;
    // An empty rectangle and a font that was never loaded both add nothing; they share one set of
    // coordinates, so a single count covers both.
    font->fillTextCoords(coords, "a", Rect(), Fw::AlignTopLeft);
    BitmapFont("unloaded").fillTextCoords(coords, "a", rect, Fw::AlignTopLeft);
    EXPECT_EQ(coords.vertexCount(), 0);
}

struct WrapCase
{
    std::string text;
    int maxWidth;
    bool excludeHyphen;
    std::string wrapped;
};

TEST(BitmapFont, WrapTextBreaksLinesAndTooLongWords)
{
    // Every glyph 5 wide plus 1 of spacing; three fit in 20 pixels.
    const BitmapFontPtr font = barFont();
    for(int glyph = 32; glyph < 256; ++glyph)
        font->glyphsSize[glyph].setWidth(5);
    // A blank moves to the next line with its word when both fit, as in "aa\n bb". The hyphen is
    // not held to the width: "aaa-" takes 24 of 20 pixels.
    const std::vector<WrapCase> cases = {
        {"aa bb", 100, false, "aa bb"},
        {"aa bb", 20, false, "aa\n bb"},
        {"aaaaa", 20, false, "aaa-\naa"},
        {"aaaaa", 20, true, "aaa\naa"},
        {"ab cdefg", 20, false, "ab\ncd-\nefg"},
        {"aa ", 20, false, "aa "},
        {"aaa  ", 20, false, "aaa\n "},
        {"a\nbb", 20, false, "a\nbb"},
        {"aa\n", 20, false, "aa\n"},
        // Lines exactly as wide as the area stay whole.
        {"aaa", 18, false, "aaa"},
        {"aaa b", 18, false, "aaa\n b"},
        {"aa b", 24, false, "aa b"},
        {"", 20, false, ""},
    };
    for(const WrapCase& c : cases)
        EXPECT_EQ(font->wrapText(c.text, c.maxWidth, nullptr, c.excludeHyphen), c.wrapped) << c.text << " in " << c.maxWidth;
}

TEST(BitmapFont, WrapTextKeepsColoursOnTheirCharacters)
{
    const BitmapFontPtr font = barFont();
    for(int glyph = 32; glyph < 256; ++glyph)
        font->glyphsSize[glyph].setWidth(5);
    // "ab" red, the blank green, "cdefg" blue: the blank is dropped and a hyphen follows "cd".
    ColorRuns colors = {{2, Color::red}, {3, Color::green}, {8, Color::blue}};
    EXPECT_EQ(font->wrapText("ab cdefg", 20, &colors), "ab\ncd-\nefg");
    EXPECT_EQ(colors, (ColorRuns{{2, Color::red}, {2, Color::green}, {8, Color::blue}}));

    // Runs ending inside a broken word end on the same characters; the hyphen goes with the letter before it.
    colors = {{1, Color::red}, {3, Color::green}, {5, Color::blue}};
    EXPECT_EQ(font->wrapText("aaaaa", 20, &colors), "aaa-\naa");
    EXPECT_EQ(colors, (ColorRuns{{1, Color::red}, {4, Color::green}, {6, Color::blue}}));
}

} // namespace
