/*
 * Checks the path from a text object to the draw queue: text and colour runs are set, draw finds
 * or makes a layout in the shared render cache, and an item carrying the layout's key, or the
 * coloured runs, is queued. The queue and the cache are shared by the whole process, so the
 * fixture sets up and clears them around each test. The last test covers the font manager's
 * fallback for unknown names.
 */
#include "fontfixture.h"

#include <framework/graphics/cachedtext.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/textrendercache.h>

#include <gtest/gtest.h>

namespace {

using namespace fontfixture;

class CachedTextTest : public ::testing::Test
{
protected:
    void SetUp() override { currentDrawQueue = std::make_shared<DrawQueue>(); }
    void TearDown() override
    {
        // Both outlive a test object, and a layout left in the cache could hide a draw that fails
        // to add its own.
        currentDrawQueue.reset();
        TextRenderCache::clear();
    }
};

TEST_F(CachedTextTest, ColouredPiecesCountPrintableCharacters)
{
    CachedText text;
    text.setFont(barFont());
    // The list alternates text and colour. A run stores where it ends, so "Hello " ends at 6 and
    // "you" at 6 + 3 = 9.
    text.setColoredText({"Hello ", "#ff0000", "you", "white"});
    EXPECT_EQ(text.getText(), "Hello you");
    EXPECT_EQ(text.getColors(), (ColorRuns{{6, Color::red}, {9, Color::white}}));
    Size expected;
    text.getFont()->layoutGlyphs("Hello you", Fw::AlignTopLeft, &expected);
    EXPECT_EQ(text.getTextSize(), expected);

    // The tab stays in the text but is not counted, which puts the end of the run at 2. A last
    // piece without a colour is dropped, so a single piece gives an empty text.
    text.setColoredText({"a\tb", "blue", "left over"});
    EXPECT_EQ(text.getText(), "a\tb");
    EXPECT_EQ(text.getColors(), (ColorRuns{{2, Color::blue}}));
    text.setColoredText({"alone"});
    EXPECT_EQ(text.getText(), "");
    EXPECT_TRUE(text.getColors().empty());

    text.setText("plain");
    EXPECT_TRUE(text.getColors().empty());
    // Five glyphs, four spacings; first line at y 2.
    const int width = glyphWidth('p') + glyphWidth('l') + glyphWidth('a') + glyphWidth('i') + glyphWidth('n') + 4;
    EXPECT_EQ(text.getTextSize(), Size(width, 14));
}

TEST_F(CachedTextTest, DrawQueuesTheTextCentredPlainOrColoured)
{
    CachedText text;
    text.setFont(barFont());
    text.setText("plain");
    text.draw(corners(10, 10, 109, 29), Color::red, "glow");
    text.setColoredText({"two", "red", "tone", "blue"});
    text.draw(corners(10, 40, 109, 59), Color::green, "glow");

    ASSERT_EQ(currentDrawQueue->size(), 2u);
    const auto* plain = dynamic_cast<const DrawQueueItemText*>(currentDrawQueue->items[0].get());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->color, Color::red);
    EXPECT_EQ(plain->shader, "glow");
    // Adding the same font, text, size and alignment gives the key that draw queued. The
    // rectangle's position is not part of it, so a moved text can share its layout.
    EXPECT_EQ(plain->key, TextRenderCache::add(text.getFont(), "plain", Size(100, 20), Fw::AlignCenter));

    const auto* coloured = dynamic_cast<const DrawQueueItemTextColored*>(currentDrawQueue->items[1].get());
    ASSERT_TRUE(coloured);
    // The coloured item is white and has no shader although draw was given green and "glow"; its
    // colours come from the runs.
    EXPECT_EQ(coloured->color, Color::white);
    EXPECT_EQ(coloured->shader, "");
    EXPECT_EQ(coloured->pos, Point(10, 40));
    EXPECT_EQ(coloured->colors, (ColorRuns{{3, Color::red}, {7, Color::blue}}));

    CachedText fontless;
    fontless.setFont(nullptr);
    fontless.setText("x");
    fontless.draw(corners(0, 0, 9, 9));
    EXPECT_EQ(currentDrawQueue->size(), 2u);
}

// Drawn again and again, the text keeps the layout it found until its text,
// font or size changes, or the layout leaves the cache.
TEST_F(CachedTextTest, RedrawsQueueTheKeyOfTheCurrentTextFontAndSize)
{
    CachedText text;
    text.setFont(barFont());
    Rect rect = corners(0, 0, 99, 19);
    // Draws and returns the key of the newest item. The cast to a reference throws if that item is
    // not plain text, so the text must have no colour runs here.
    const auto drawnKey = [&] {
        text.draw(rect);
        return dynamic_cast<const DrawQueueItemText&>(*currentDrawQueue->items.back()).key;
    };
    // Reads rect when called, so after the rectangle is resized below both helpers use the new
    // size.
    const auto keyOf = [&](const std::string& shown) {
        return TextRenderCache::add(text.getFont(), shown, Size(rect.width(), rect.height()), Fw::AlignCenter);
    };

    text.setText("first");
    EXPECT_EQ(drawnKey(), keyOf("first"));
    EXPECT_EQ(drawnKey(), keyOf("first"));
    text.setText("second one");
    EXPECT_EQ(drawnKey(), keyOf("second one"));
    text.wrapText(40);
    // Without a real change by the wrap, the next comparison would prove nothing.
    ASSERT_NE(text.getText(), "second one");
    EXPECT_EQ(drawnKey(), keyOf(text.getText()));
    text.setFont(barFont());
    EXPECT_EQ(drawnKey(), keyOf(text.getText()));
    rect = corners(0, 0, 119, 19);
    EXPECT_EQ(drawnKey(), keyOf(text.getText()));

    TextRenderCache::clear();
    // Drawn on its own before keyOf runs, since keyOf also adds the layout and would hide a draw
    // that queued a key no longer in the cache.
    const uint64_t again = drawnKey();
    EXPECT_TRUE(TextRenderCache::find(again));
    EXPECT_EQ(again, keyOf(text.getText()));
}

TEST(FontManager, UnknownFontsAreLoggedAndTheDefaultKept)
{
    FontManager fonts;
    const BitmapFontPtr initial = fonts.getDefaultFont();
    ASSERT_TRUE(initial);
    EXPECT_EQ(initial->name, "emptyfont");
    EXPECT_FALSE(initial->texture);

    ::testing::internal::CaptureStdout();
    fonts.setDefaultFont("verdana-11px");
    const BitmapFontPtr found = fonts.getFont("missing");
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("font 'verdana-11px' not found"), std::string::npos) << log;
    EXPECT_NE(log.find("font 'missing' not found"), std::string::npos) << log;
    // Each name is told of once, however often it is asked for.
    ::testing::internal::CaptureStdout();
    fonts.getFont("missing");
    fonts.setDefaultFont("verdana-11px");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(fonts.getDefaultFont(), initial);
    EXPECT_EQ(found, initial);
    // The built-in default is not one of the loaded fonts, so it cannot be found by its name.
    EXPECT_FALSE(fonts.fontExists("emptyfont"));

    fonts.clearFonts();
    // The first default is still held by initial, so a different pointer means that a new one was
    // made.
    EXPECT_NE(fonts.getDefaultFont(), initial);
    EXPECT_EQ(fonts.getDefaultFont()->name, "emptyfont");
    // A new font set tells of a name still missing once again.
    ::testing::internal::CaptureStdout();
    fonts.getFont("missing");
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("font 'missing' not found"), std::string::npos);
    fonts.terminate();
    EXPECT_FALSE(fonts.getDefaultFont());
}

} // namespace
