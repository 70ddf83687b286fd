// The game widgets recorded into a draw queue and drawn onto a real GL context.
#include "client/support/datwriter.h"
#include "client/support/sprwriter.h"
#include "framework/graphics/fontfixture.h"
#include "framework/graphics/gl/painterfixture.h"
#include "client/support/spritemanageraccess.h"

#include <client/game/game.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>
#include <client/ui/uigraph.h>
#include <client/ui/uiitem.h>
#include <client/ui/uiprogressrect.h>

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/textrendercache.h>
#include <framework/lua/luainterface.h>

#include <cmath>

namespace {

const Rgba none{0, 0, 0, 0};
const Rgba red{255, 0, 0, 255};
const Rgba grey{231, 231, 231, 255};
constexpr int Version = 860;
constexpr uint16_t StackId = 100;

// An item whose count text is drawn with a font of known glyph bars.
class FontedItem : public UIItem
{
public:
    void useFont(const BitmapFontPtr& font) { m_font = font; }
};

// Widgets tell their scripts of changes and of their destruction.
class LuaEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        luaInterface.init();
        luaInterface.registerClass<UIWidget>();
        luaInterface.registerClass<UIItem, UIWidget>();
        luaInterface.registerClass<FontedItem, UIItem>();
        luaInterface.registerClass<UIProgressRect, UIWidget>();
        luaInterface.registerClass<UIGraph, UIWidget>();
    }
    void TearDown() override { luaInterface.terminate(); }
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new LuaEnvironment);

class WidgetsGlTest : public PainterTest
{
protected:
    void SetUp() override
    {
        PainterTest::SetUp();
        currentDrawQueue = std::make_shared<DrawQueue>();
        bindTarget(64, 64);
    }
    void TearDown() override
    {
        // The widgets' pending geometry events hold them (and their textures) until run.
        g_dispatcher.poll();
        currentDrawQueue.reset();
        TextRenderCache::clear();
        PainterTest::TearDown();
    }

    void draw(UIWidget& widget)
    {
        widget.drawSelf(Fw::ForegroundPane);
        currentDrawQueue->draw();
    }
};

// Signed distance of p from the line through a and b: positive on the right going from a to b (y down).
double side(double px, double py, const Point& a, const Point& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    return (dx * (py - a.y) - dy * (px - a.x)) / std::hypot(dx, dy);
}

} // namespace

TEST_F(WidgetsGlTest, AProgressRectCoversExactlyTheUnsweptPart)
{
    const UIProgressRectPtr progress = UIProgressRect::create();
    progress->setRect(Rect(0, 0, 64, 64));
    progress->setBackgroundColor(Color::red);
    progress->setPercent(25.0f);
    draw(*progress);

    // Swept: the quad from the centre through the top's right half and down
    // the right edge to 0 + trunc(0.04 x (63 x 12)) = 30.
    const std::vector<Point> swept{Point(31, 31), Point(31, 0), Point(64, 0), Point(64, 30)};
    int checked = 0;
    for(int y = 0; y < 64; ++y) {
        for(int x = 0; x < 64; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double nearest = 1e9;
            bool inside = true;
            for(size_t i = 0; i < swept.size(); ++i) {
                const double d = side(px, py, swept[i], swept[(i + 1) % swept.size()]);
                inside = inside && d >= 0;
                nearest = std::min(nearest, std::abs(d));
            }
            if(nearest < 1.0)
                continue; // the rasteriser decides the edge pixels
            ++checked;
            EXPECT_TRUE(near(pixel(x, y), inside ? none : red)) << x << "," << y << (inside ? " swept" : " covered");
        }
    }
    EXPECT_GT(checked, 3500);
    progress->destroy();
}

TEST_F(WidgetsGlTest, AGraphLineAtWidthOneLightsItsPoints)
{
    const UIGraphPtr graph = UIGraph::create();
    graph->setRect(Rect(0, 0, 64, 64));
    graph->setColor(Color::red);
    graph->setShowLabels(false);
    for(int value : {2, 2, 2, 8, 8, 8})
        graph->addValue(value);
    // top 10, bottom 0, f = 6.4: y(2) = 52, y(8) = 13; x = 0, 2, ..., 10.
    ASSERT_EQ(graph->plot().points, (std::vector<Point>{Point(0, 52), Point(2, 52), Point(4, 52), Point(6, 13),
                                                         Point(8, 13), Point(10, 13)}));
    draw(*graph);

    // One pixel per column along the flat runs, on one side of the line or the other.
    auto litRows = [&](int x) {
        std::vector<int> rows;
        for(int y = 0; y < 64; ++y)
            if(near(pixel(x, y), red))
                rows.push_back(y);
            else
                EXPECT_TRUE(near(pixel(x, y), none)) << x << "," << y;
        return rows;
    };
    for(int x : {1, 2, 3}) {
        const auto rows = litRows(x);
        ASSERT_EQ(rows.size(), 1u) << x;
        EXPECT_TRUE(rows[0] == 51 || rows[0] == 52) << x << ": " << rows[0];
    }
    for(int x : {7, 8, 9}) {
        const auto rows = litRows(x);
        ASSERT_EQ(rows.size(), 1u) << x;
        EXPECT_TRUE(rows[0] == 12 || rows[0] == 13) << x << ": " << rows[0];
    }
    // The rise from (4, 52) to (6, 13) is steep: about 39 rows over two columns.
    EXPECT_GT(litRows(4).size() + litRows(5).size(), 30u);
    for(int x = 12; x < 64; ++x)
        EXPECT_TRUE(litRows(x).empty()) << x;
    graph->destroy();
}

TEST_F(WidgetsGlTest, AnItemFillsItsPaddingAndShowsItsCountBottomRight)
{
    g_game.setClientVersion(Version);
    g_game.enableFeature(18);
    // One stackable type over one opaque red sprite.
    const std::string sprite = sprwriter::runs({{0, std::vector<sprwriter::Pixel>(32 * 32, sprwriter::Pixel{255, 0, 0, 255})}});
    ASSERT_TRUE(g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/sprites.spr", sprwriter::classicFile(1, {{true, sprite}}))));
    datwriter::File file;
    file.items = {datwriter::Entry{{datwriter::Attribute::flag(ThingAttrStackable)}}};
    g_things.init();
    FileStream types("/items.dat", datwriter::fileBytes(file, datwriter::Layout::of(Version, true, false, false)));
    g_things.readDat(types);

    const BitmapFontPtr font = fontfixture::barFont();
    font->texture = TexturePtr(new Texture(fontfixture::glyphImage()));
    const auto widget = stdext::make_shared_object<FontedItem>();
    widget->useFont(font);
    widget->setRect(Rect(0, 0, 64, 64));
    widget->setPaddingLeft(16);
    widget->setPaddingTop(16);
    widget->setItem(Item::create(StackId, 12));
    draw(*widget);

    // The sprite, 1.5 times its size, from the padding's corner; smoothing blends its edges.
    for(const auto& [x, y] : std::vector<std::pair<int, int>>{{17, 17}, {40, 17}, {62, 17}, {17, 40}, {17, 62}, {40, 40}})
        EXPECT_TRUE(near(pixel(x, y), red)) << x << "," << y;
    for(int i = 0; i < 64; i += 7) {
        EXPECT_TRUE(near(pixel(i, 14), none)) << i;
        EXPECT_TRUE(near(pixel(14, i), none)) << i;
    }

    // "12" in grey over it: bars of 5 and 6 pixels ending 3 px off the right edge, on the bottom rows.
    int greyPixels = 0, left = 64, right = -1, top = 64, bottom = -1;
    for(int y = 0; y < 64; ++y)
        for(int x = 0; x < 64; ++x)
            if(near(pixel(x, y), grey)) {
                ++greyPixels;
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            }
    EXPECT_EQ(greyPixels, (5 + 6) * fontfixture::GlyphHeight);
    EXPECT_EQ(right, 60);
    EXPECT_EQ(left, 60 - 11);
    EXPECT_GE(top, 48);
    EXPECT_LE(bottom, 63);

    widget->destroy();
    g_things.terminate();
    SpriteManagerAccess::reset(g_sprites);
    g_game.setClientVersion(0);
    g_game.resetFeatures();
}
