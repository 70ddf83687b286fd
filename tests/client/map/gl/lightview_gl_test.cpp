// The light view drawn from a draw queue onto a real GL context.
#include "client/support/sprwriter.h"
#include "framework/graphics/gl/painterfixture.h"
#include "client/support/spritemanageraccess.h"

#include <client/map/lightview.h>
#include <client/map/map.h>
#include <client/things/spritemanager.h>

#include <framework/core/filestream.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/glconstants.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int S = 32;

Point centre(int x, int y) { return Point(x * S + S / 2, y * S + S / 2); }

class LightViewGlTest : public PainterTest
{
protected:
    void SetUp() override
    {
        PainterTest::SetUp();
        // An empty sprite file sets the classic sprite size.
        ASSERT_TRUE(g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/none.spr", sprwriter::classicFile(1, {}))));
        ASSERT_EQ(g_sprites.getSpriteSize(), S);
    }
    void TearDown() override
    {
        SpriteManagerAccess::reset(g_sprites);
        g_map.setLitPoints({});
        PainterTest::TearDown();
    }

    // A light view over a white width x height tile frame buffer, drawn from a queue.
    std::unique_ptr<LightView> makeView(int width, int height, uint8_t colour, uint8_t intensity)
    {
        bindTarget(width * S, height * S, {255, 255, 255, 255});
        painter().setResolution(Size(width * S, height * S));
        texture = stdext::make_shared_object<Texture>(Size(width, height));
        const Rect area(0, 0, width * S, height * S);
        return std::make_unique<LightView>(texture, Size(width, height), area, area, colour, intensity);
    }
    void drawFromQueue(std::unique_ptr<LightView> view)
    {
        DrawQueue queue;
        queue.items.push_back(std::move(view));
        queue.draw();
    }

    TexturePtr texture;
};

} // namespace

TEST_F(LightViewGlTest, MultipliesTheFrameByTheTexels)
{
    std::unique_ptr<LightView> view = makeView(6, 4, 215, 51);
    view->addLightSource(centre(1, 1), 215, 5);
    view->addLightSource(centre(4, 2), 180, 2);
    view->addLightSource(centre(5, 0), 30, 0, true);
    view->setFirstLight(3 + 1 * 6, 1); // tile (3, 1) lies under a floor drawn after the first light

    // The texels as the pass computes them.
    std::vector<uint8_t> texels(6 * 4 * 4);
    std::vector<Point> lit;
    LightTexels::compute(view->getMapSize(), view->getGlobalLight(), view->getLightSources(), view->getTileShades(), S,
                         texels.data(), lit);
    // The upload binds the light texture behind the painter's back and puts its binding back.
    const TexturePtr other = solidTexture(2, 2, {1, 2, 3, 255});
    painter().setTexture(other);
    const uint32_t lightId = (painter().updateTexture(*texture), texture->getId());
    {
        GlCallRecorder<&GLFunctions::BindTexture> binds;
        drawFromQueue(std::move(view));
        const auto& calls = binds.calls();
        const auto upload = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return std::get<1>(c) == lightId; });
        ASSERT_NE(upload, calls.end());
        ASSERT_NE(upload + 1, calls.end());
        EXPECT_EQ(std::get<1>(*(upload + 1)), other->getId());
    }

    // Each tile's texel covers the whole tile, out to its corner pixels and the frame's edges.
    for(int x = 0; x < 6; ++x) {
        for(int y = 0; y < 4; ++y) {
            const uint8_t* t = &texels[size_t(x + y * 6) * 4];
            for(const Point& p : {centre(x, y), Point(x * S, y * S), Point(x * S + S - 1, y * S), Point(x * S, y * S + S - 1),
                                  Point(x * S + S - 1, y * S + S - 1)})
                EXPECT_TRUE(near(pixel(p.x, p.y), Rgba{t[0], t[1], t[2], 255})) << "tile " << x << "," << y << " pixel " << p.x << "," << p.y;
        }
    }
    EXPECT_EQ(painter().getCompositionMode(), Painter::CompositionMode_Blend);

    // The lit points went to the map, sorted and without duplicates.
    std::sort(lit.begin(), lit.end(), [](const Point& a, const Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    lit.erase(std::unique(lit.begin(), lit.end()), lit.end());
    ASSERT_FALSE(lit.empty());
    EXPECT_EQ(g_map.getLitPoints(), lit);
}

// The next frame's light view over the same texture changes its texels only.
TEST_F(LightViewGlTest, TheSameTextureIsUploadedIntoItsStorageAgain)
{
    // A black ambient; a light of intensity 1 gives its own tile a fifth.
    const Rgba lit{51, 51, 51, 255}, dark{0, 0, 0, 255};
    std::unique_ptr<LightView> first = makeView(3, 2, 0, 255);
    first->addLightSource(centre(0, 0), 215, 1);
    {
        GlCallRecorder<&GLFunctions::TexImage2D> storage;
        drawFromQueue(std::move(first));
        EXPECT_FALSE(storage.calls().empty());
    }
    EXPECT_TRUE(near(pixel(centre(0, 0).x, centre(0, 0).y), lit));
    EXPECT_TRUE(near(pixel(centre(2, 1).x, centre(2, 1).y), dark));

    m_target->release();
    bindTarget(3 * S, 2 * S, {255, 255, 255, 255});
    const Rect area(0, 0, 3 * S, 2 * S);
    auto second = std::make_unique<LightView>(texture, Size(3, 2), area, area, 0, 255);
    second->addLightSource(centre(2, 1), 215, 1);
    GlCallRecorder<&GLFunctions::TexImage2D> storage;
    GlCallRecorder<&GLFunctions::TexSubImage2D> texels;
    drawFromQueue(std::move(second));
    EXPECT_TRUE(storage.calls().empty());
    EXPECT_EQ(texels.calls().size(), 1u);
    EXPECT_TRUE(near(pixel(centre(0, 0).x, centre(0, 0).y), dark));
    EXPECT_TRUE(near(pixel(centre(2, 1).x, centre(2, 1).y), lit));
}

TEST_F(LightViewGlTest, ThePixelBufferGrowsAndNeverShrinks)
{
    std::unique_ptr<LightView> small = makeView(3, 2, 215, 255);
    small->addLightSource(centre(0, 0), 215, 1);
    drawFromQueue(std::move(small));
    const size_t first = LightView::pixelBuffer().size();
    EXPECT_GE(first, 3u * 2 * 4);
    EXPECT_TRUE(near(pixel(centre(2, 1).x, centre(2, 1).y), Rgba{255, 255, 255, 255}));

    m_target->release();
    std::unique_ptr<LightView> large = makeView(18, 14, 0, 255);
    large->addLightSource(centre(17, 13), 215, 5);
    drawFromQueue(std::move(large));
    EXPECT_GE(LightView::pixelBuffer().size(), 18u * 14 * 4);
    // A black ambient, one light in the far corner of the NPOT texture.
    EXPECT_TRUE(near(pixel(centre(0, 0).x, centre(0, 0).y), Rgba{0, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(centre(17, 13).x, centre(17, 13).y), Rgba{255, 255, 255, 255}));
    EXPECT_TRUE(near(pixel(centre(16, 13).x, centre(16, 13).y), Rgba{204, 204, 204, 255}));
    const size_t grown = LightView::pixelBuffer().size();

    m_target->release();
    drawFromQueue(makeView(2, 2, 215, 255));
    EXPECT_EQ(LightView::pixelBuffer().size(), grown);
}

TEST_F(LightViewGlTest, TheShownPartOfTheFrameBuffer)
{
    // The frame buffer shows tiles 1 to 2 of a 4 x 1 map, stretched over 64 pixels.
    bindTarget(64, 32, {255, 255, 255, 255});
    painter().setResolution(Size(64, 32));
    texture = stdext::make_shared_object<Texture>(Size(4, 1));
    auto view = std::make_unique<LightView>(texture, Size(4, 1), Rect(0, 0, 64, 32), Rect(32, 0, 64, 32), 0, 0);
    view->addLightSource(centre(1, 0), 215, 1);
    view->addLightSource(centre(2, 0), 180, 5);
    drawFromQueue(std::move(view));
    // Tile 1: its own white light at 0.2 and the red one from a tile away at 0.8; tile 2: red alone.
    EXPECT_TRUE(near(pixel(16, 16), Rgba{204, 51, 51, 255}));
    EXPECT_TRUE(near(pixel(48, 16), Rgba{255, 0, 0, 255}));
}
