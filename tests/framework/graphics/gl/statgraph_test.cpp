#include "fontfilestest.h"

#include <framework/core/extras.h>
#include <framework/graphics/statgraph.h>

namespace {

const Rgba red{255, 0, 0, 255};
const Rgba white{255, 255, 255, 255};

// Graphs drawn with the bar font as the default font.
class StatGraphDrawTest : public FontFilesTest
{
protected:
    void SetUp() override
    {
        FontFilesTest::SetUp();
        writeFont("fonts/bars.vkfont", "bars", "  default: true\n");
        g_fonts.importFont("fonts/bars");
    }
    void TearDown() override
    {
        g_extras.debugRender = false;
        FontFilesTest::TearDown();
    }

    // The rows from y1 to y2 of column x that hold the colour.
    std::vector<int> rowsOf(int x, int y1, int y2, const Rgba& color) const
    {
        std::vector<int> rows;
        for(int y = y1; y <= y2; ++y)
            if(near(pixel(x, y), color))
                rows.push_back(y);
        return rows;
    }
    std::vector<int> columnsOf(int y, int x1, int x2, const Rgba& color) const
    {
        std::vector<int> columns;
        for(int x = x1; x <= x2; ++x)
            if(near(pixel(x, y), color))
                columns.push_back(x);
        return columns;
    }
    bool anyInRect(int x1, int y1, int x2, int y2, const Rgba& color) const
    {
        for(int y = y1; y <= y2; ++y)
            if(!columnsOf(y, x1, x2, color).empty())
                return true;
        return false;
    }

};

TEST_F(StatGraphDrawTest, DrawsFrameTitleLabelsAndTheValueLine)
{
    StatGraph graph("ab");
    for(int i = 0; i < 80; ++i)
        graph.addValue(5);
    bindTarget(128, 80);
    currentPainter->setColor(Color::red);
    // (4, 4)-(123, 75): frame from row 21, labels 0 and 10, the values at row 47.5.
    graph.draw(fontfixture::corners(4, 4, 123, 75));

    // The frame in the colour the painter had, spanning the rect below the title rows.
    EXPECT_FALSE(rowsOf(70, 20, 22, red).empty());
    EXPECT_FALSE(rowsOf(70, 74, 76, red).empty());
    EXPECT_FALSE(columnsOf(60, 3, 5, red).empty());
    EXPECT_FALSE(columnsOf(60, 122, 124, red).empty());
    EXPECT_TRUE(rowsOf(70, 0, 19, red).empty());

    // The value line in white, right of the label boxes.
    for(const int x : {70, 100}) {
        const std::vector<int> rows = rowsOf(x, 23, 73, white);
        ASSERT_FALSE(rows.empty()) << x;
        EXPECT_GE(rows.front(), 46) << x;
        EXPECT_LE(rows.back(), 49) << x;
    }
    // 58 values fit: the line runs from x 6 to 120 and stops there.
    EXPECT_TRUE(columnsOf(47, 121, 121, white).empty() && columnsOf(48, 121, 121, white).empty());

    // Title at the top left, the newest value at the top right, labels on the left.
    EXPECT_TRUE(anyInRect(4, 4, 20, 16, white));
    EXPECT_TRUE(anyInRect(110, 4, 123, 16, white));
    EXPECT_FALSE(anyInRect(30, 4, 100, 16, white));
    EXPECT_TRUE(anyInRect(5, 22, 20, 34, white));
    EXPECT_TRUE(anyInRect(5, 62, 20, 73, white));
}

TEST_F(StatGraphDrawTest, NarrowRectsAndTheSwitchOffDrawNothing)
{
    StatGraph graph("ab");
    graph.addValue(3);
    bindTarget(128, 80);
    graph.draw(fontfixture::corners(4, 4, 52, 75));
    drawFrameStatGraphs();
    EXPECT_FALSE(anyInRect(0, 0, 127, 79, white));

    // With the switch on the first graph's frame sits at (60, 47)-(259, 89).
    m_target->release();
    bindTarget(300, 100);
    currentPainter->setColor(Color::white);
    g_extras.debugRender = true;
    drawFrameStatGraphs();
    EXPECT_FALSE(rowsOf(150, 46, 48, white).empty());
    EXPECT_FALSE(rowsOf(150, 88, 90, white).empty());
    EXPECT_TRUE(rowsOf(150, 49, 87, white).empty());
}

} // namespace
