/*
 * Imports fonts from generated descriptions and a bar image, then checks their metrics, the log
 * and the pixels of drawn text. The bars have known widths, so the expected sizes and probe
 * positions can be worked out by hand. Import tests go through a helper that returns the log,
 * where an empty string means success. Drawing tests bind a target, draw a queue into it and read
 * pixels back while it is still bound.
 */
#include "fontfilestest.h"

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/textureatlas.h>

#include <thread>

namespace {

using fontfixture::CellWidth;
using fontfixture::GlyphHeight;
using fontfixture::glyphWidth;

// Fonts read from generated files, drawn into a frame buffer of the test's own.
class FontTest : public FontFilesTest
{
protected:
    // Everything the logger printed while importing.
    std::string import(const std::string& file)
    {
        return capturedLog([&] { g_fonts.importFont(file); });
    }
};

TEST_F(FontTest, ImportMeasuresTheGlyphsAndCopiesThemIntoTheFontsAtlas)
{
    writeFont("fonts/bars.vkfont", "bars", "  space-width: 3\n  spacing: 1 2\n  y-offset: -1\n");
    // The name is given with a leading slash and without the extension; other tests leave out the
    // slash or write the extension.
    EXPECT_EQ(import("/fonts/bars"), "");
    ASSERT_TRUE(g_fonts.fontExists("bars"));
    const BitmapFontPtr font = g_fonts.getFont("bars");
    EXPECT_NE(g_fonts.getDefaultFont(), font) << "not marked as the default";

    EXPECT_EQ(font->glyphHeight, GlyphHeight);
    EXPECT_EQ(font->yOffset, -1);
    EXPECT_EQ(font->glyphSpacing, Size(1, 2));
    // A glyph with an empty cell is expected at the full cell width, such as '$': (36 + 4) % 8 is
    // 0, so 8. Glyph 127 is left out because it gets width 1, although its bar is 3 wide.
    for(int glyph = 33; glyph < 256; ++glyph) {
        if(glyph == 127)
            continue;
        ASSERT_EQ(font->glyphsSize[glyph], Size(glyphWidth(glyph), GlyphHeight)) << glyph;
    }
    EXPECT_EQ(font->glyphsSize[' '], Size(3, GlyphHeight));
    EXPECT_EQ(font->glyphsSize[127].width(), 1);
    EXPECT_EQ(font->glyphsSize['\n'], Size(1, GlyphHeight));

    EXPECT_EQ(font->texture, g_atlas.getTexture(Atlas::FontsAtlas));
    const Rect& a = font->glyphsTextureCoords['a'];
    const Rect& b = font->glyphsTextureCoords['b'];
    EXPECT_EQ(a.size(), Size(5, GlyphHeight));
    // In the image 'a' and 'b' are neighbours in one row, and they must keep that distance in the
    // atlas. The coordinates have the measured size, 5 x 12 for 'a', not that of the 8 x 14 cell.
    EXPECT_EQ(b.topLeft(), a.topLeft() + Point(CellWidth, 0));
}

TEST_F(FontTest, DefaultsFixedWidthsAndTheDefaultFlag)
{
    writeFont("fonts/fixed.vkfont", "fixed", "  fixed-glyph-width: 7\n  default: true\n  first-glyph: ~\n");
    EXPECT_EQ(import("fonts/fixed.vkfont"), "");
    const BitmapFontPtr font = g_fonts.getDefaultFont();
    ASSERT_EQ(font->name, "fixed");
    // The value ~ counts as not given, so the first glyph stays at 32.
    EXPECT_EQ(font->firstGlyph, 32);
    EXPECT_EQ(font->yOffset, 0);
    EXPECT_EQ(font->glyphSpacing, Size(0, 0));
    // This cell is empty and would measure 8, so 7 proves that the fixed width is used. The space
    // keeps the cell width even then.
    EXPECT_EQ(font->glyphsSize['|'], Size(7, GlyphHeight));
    EXPECT_EQ(font->glyphsSize[' '].width(), CellWidth);
}

TEST_F(FontTest, ImportingALoadedNameAgainIsSilentAndKeepsTheFont)
{
    writeFont("fonts/bars.vkfont", "bars");
    // A different file with the same font name inside. Had it replaced the loaded font, 'a' would
    // be 2 wide instead of 5.
    writeFont("fonts/other.vkfont", "bars", "  fixed-glyph-width: 2\n  default: true\n");
    import("fonts/bars");
    const BitmapFontPtr first = g_fonts.getFont("bars");
    EXPECT_EQ(import("fonts/bars"), "");
    EXPECT_EQ(import("fonts/other"), "");
    EXPECT_EQ(g_fonts.getFont("bars"), first);
    EXPECT_EQ(first->glyphsSize['a'].width(), 5);
}

TEST_F(FontTest, BadDescriptionsAreLoggedAndNotAdded)
{
    struct Case
    {
        std::string description;
        std::string message;
    };
    // Each description has one fault, paired with a part of the message it must log. The image is
    // 128 wide, so a cell of 200 does not fit. A cell width of 0 is refused even with a fixed
    // glyph width, where no measuring would be needed.
    const std::vector<Case> cases = {
        {"Font\n  name: bad\n  texture: bars\n  glyph-size: 8 14\n", "child node with tag 'height' not found"},
        {"Font\n  name: bad\n  texture: bars\n  glyph-size: 8\n  height: 12\n", "failed to cast node value '8' to type"},
        {"Font\n  name: bad\n  texture: bars\n  glyph-size: 8 14\n  height: twelve\n", "failed to cast node value 'twelve'"},
        {"Font\n  name: bad\n  texture: bars\n  glyph-size: 200 14\n  height: 12\n", "wider than the font image"},
        {"Font\n  name: bad\n  texture: bars\n  glyph-size: 0 14\n  height: 12\n  fixed-glyph-width: 3\n", "wider than the font image"},
        {"Font\n  name: bad\n  texture: bars\n  glyph-size: 8 14\n  height: 12\n  first-glyph: -5\n", "first-glyph"},
        {"Typeface\n  name: bad\n", "child node with tag 'Font' not found"},
    };
    for(const Case& c : cases) {
        write("fonts/bad.vkfont", c.description);
        const std::string log = import("fonts/bad");
        EXPECT_NE(log.find("Unable to load font from file 'fonts/bad.vkfont': "), std::string::npos) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // An import under a loaded name is silent, so a font added by one case would also hide the
        // messages of the next ones.
        EXPECT_FALSE(g_fonts.fontExists("bad")) << c.description;
    }
    EXPECT_NE(import("fonts/missing").find("Unable to load font from file 'fonts/missing.vkfont'"), std::string::npos);
}

TEST_F(FontTest, ImportsFromOtherThreadsRunOnTheMainThread)
{
    writeFont("fonts/bars.vkfont", "bars");
    // The import must queue its work and return without waiting. Nothing polls the dispatcher
    // during the join, so a waiting import would hang here.
    std::thread([] { g_fonts.importFont("fonts/bars"); }).join();
    EXPECT_FALSE(g_fonts.fontExists("bars"));
    // Runs the queued import on this thread, which has the GL context.
    graphicsDispatcher.poll();
    EXPECT_TRUE(g_fonts.fontExists("bars"));
}

const Rgba none{0, 0, 0, 0};
const Rgba red{255, 0, 0, 255};
const Rgba green{0, 255, 0, 255};
const Rgba blue{0, 0, 255, 255};

TEST_F(FontTest, APartlyClippedColouredTextKeepsColoursOnItsCharacters)
{
    writeFont("fonts/bars.vkfont", "bars", "  spacing: 1 0\n");
    import("fonts/bars");
    const BitmapFontPtr font = g_fonts.getFont("bars");
    // "abc" is 20 wide; centred in 10 columns it loses 'a' and the right of 'c':
    // 'b' covers x 5 to 10, 'c' x 12 to 13, the glyph rows y 8 to 19.
    DrawQueue queue;
    // A run's number is the index after its last character: red ends before 1, green before 2 and
    // blue before 3. The widths 5, 6 and 7 with two gaps make 20, so the text starts at x = 4 - 5
    // = -1. The dropped 'a' must still use up the red run, or 'b' would take its colour.
    queue.addColoredText(font, "abc", corners(4, 4, 13, 23), Fw::AlignCenter,
                         {{1, Color::red}, {2, Color::green}, {3, Color::blue}});
    bindTarget(32, 32);
    queue.draw();

    for(const int y : {8, 13, 19}) {
        EXPECT_TRUE(near(pixel(4, y), none)) << y;
        EXPECT_TRUE(near(pixel(5, y), green)) << y;
        EXPECT_TRUE(near(pixel(10, y), green)) << y;
        EXPECT_TRUE(near(pixel(11, y), none)) << y;
        EXPECT_TRUE(near(pixel(12, y), blue)) << y;
        EXPECT_TRUE(near(pixel(13, y), blue)) << y;
        // 'c' would reach x 18, but the rectangle ends at 13.
        EXPECT_TRUE(near(pixel(14, y), none)) << y;
    }
    EXPECT_TRUE(near(pixel(7, 7), none));
    EXPECT_TRUE(near(pixel(7, 20), none));
}

TEST_F(FontTest, DrawnTextsAreLaidOutOnceWithShadowAndColour)
{
    writeFont("fonts/bars.vkfont", "bars");
    import("fonts/bars");
    const BitmapFontPtr font = g_fonts.getFont("bars");
    bindTarget(32, 32);
    // The counter is shared by all layouts, so the test compares it with its value before the
    // first frame.
    const uint64_t before = TextLayout::layoutCount();
    for(int frame = 0; frame < 3; ++frame) {
        // drawText records into the current queue, so each frame gets a new one. The text, font
        // and size stay the same, so the later frames must find the first layout.
        currentDrawQueue = std::make_shared<DrawQueue>();
        // 'a' at (2, 2)-(6, 13); the shadow one pixel lower right.
        font->drawText("a", corners(2, 2, 21, 21), Fw::AlignTopLeft, Color::red, true);
        currentDrawQueue->draw();
    }
    EXPECT_EQ(TextLayout::layoutCount(), before + 1);
    EXPECT_TRUE(near(pixel(2, 2), red));
    EXPECT_TRUE(near(pixel(6, 13), red));
    // The shadow covers (3, 3) to (7, 14), and this corner is the part of it that the letter
    // leaves free.
    EXPECT_TRUE(near(pixel(7, 14), {0, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(8, 8), none));
}

// Texts over and under fills: once through the queue, where they join the
// fills' batch, and once with each text drawn by the painter itself. Both
// fonts kinds: the fonts atlas and a texture of the font's own.
TEST_F(FontTest, TextsInTheBatchDrawTheSamePixelsAsDrawnAlone)
{
    writeFont("fonts/bars.vkfont", "bars");
    import("fonts/bars");
    const BitmapFontPtr ownTexture = fontfixture::barFont();
    // The fixture's font comes with a texture without glyphs. Its metrics match glyphImage at the
    // origin, so the picture can be put in as it is.
    ownTexture->texture = TexturePtr(new Texture(fontfixture::glyphImage()));
    const Color orange(255, 128, 0, 200), halfGreen(0, 255, 0, 128);
    const ColorRuns runs{{1, Color::red}, {3, halfGreen}};
    const Rect shadowed = corners(2, 2, 45, 15), coloured = corners(2, 18, 45, 31);

    // Reads the frame buffer bound at the time, so it has to run before the target is released.
    const auto pixels = [this] {
        std::vector<uint8_t> out(48 * 32 * 4);
        g_gl.ReadPixels(0, 0, 48, 32, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    };
    for(const BitmapFontPtr& font : {g_fonts.getFont("bars"), ownTexture}) {
        const bool inFontsAtlas = font->texture == g_atlas.getTexture(Atlas::FontsAtlas);
        DrawQueue batched;
        batched.addFilledRect(corners(0, 0, 47, 9), Color(0, 0, 255, 160));
        batched.addText(font, "abc", shadowed, Fw::AlignTopLeft, orange, true, "");
        // The fourth character has no run: it is not drawn.
        batched.addColoredText(font, "abcd", coloured, Fw::AlignTopLeft, runs);
        batched.addFilledRect(corners(8, 6, 20, 24), halfGreen);
        bindTarget(48, 32);
        // Binding and clearing are done by now, so the count covers the queue's own draws.
        currentPainter->resetDrawCounters();
        batched.draw();
        EXPECT_EQ(currentPainter->getDrawCalls(), inFontsAtlas ? 1u : 2u) << "one batch, after the font's copy into the atlas";
        const std::vector<uint8_t> inBatch = pixels();
        // Both probes lie in an 'a' and outside the two fills, so text alone can colour them.
        // Otherwise two images without text would compare equal.
        EXPECT_FALSE(near(pixel(3, 12), none)) << "the first text is there";
        EXPECT_FALSE(near(pixel(3, 28), none)) << "the second one too";
        m_target->release();

        bindTarget(48, 32);
        // Two queues keep the painting order of the batch: fill, texts, fill. The colours are
        // translucent, so another order would give other pixels.
        DrawQueue under, over;
        under.addFilledRect(corners(0, 0, 47, 9), Color(0, 0, 255, 160));
        under.draw();
        // The layout depends on the rectangle's size; its position is passed separately when
        // drawing.
        const auto key = [&font](const std::string& text, const Rect& rect) {
            return TextRenderCache::add(font, text, rect.size(), Fw::AlignTopLeft);
        };
        TextRenderCache::draw(shadowed.topLeft(), key("abc", shadowed), orange, true, "");
        TextRenderCache::drawColored(coloured.topLeft(), key("abcd", coloured), runs, "");
        over.addFilledRect(corners(8, 6, 20, 24), halfGreen);
        over.draw();
        // Compared byte for byte, without the tolerance of near, so the two ways must also blend
        // and round alike.
        EXPECT_EQ(inBatch, pixels()) << font->name;
        m_target->release();
        // Keeps TearDown from releasing the target a second time.
        m_target = nullptr;
    }
}

} // namespace
