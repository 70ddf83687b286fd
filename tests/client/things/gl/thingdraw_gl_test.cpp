// Thing types drawn through the draw queue onto a real GL context.
#include "client/support/datwriter.h"
#include "client/support/sprwriter.h"
#include "framework/graphics/gl/painterfixture.h"
#include "client/support/spritemanageraccess.h"

#include <client/things/sessionstate.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtype.h>

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/paintershadersources.h>
#include <framework/graphics/shadermanager.h>

#include <tuple>
#include <vector>

namespace {

const Rgba none{0, 0, 0, 0};
const Rgba red{255, 0, 0, 255};
const Rgba green{0, 255, 0, 255};
// The session and the layout of the .dat bytes both take this number. They have to agree, since
// unserialize works under the session's version while datwriter writes for the layout's.
constexpr int Version = 860;

// An 8 x 8 red block at (4, 2) of a 32 x 32 sprite.
std::string blockSprite()
{
    std::vector<sprwriter::Run> runs;
    int position = 0;
    for(int row = 2; row < 10; ++row) {
        // A run begins with the number of pixels skipped since the end of the run before it, not
        // with a position in the sprite. Row 2 skips 2 * 32 + 4 = 68 pixels; row 3 starts at 100
        // while the last run ended at 76, so it skips 24.
        runs.push_back({uint16_t(row * 32 + 4 - position), std::vector<sprwriter::Pixel>(8, sprwriter::Pixel{255, 0, 0, 255})});
        position = row * 32 + 12;
    }
    return sprwriter::runs(runs);
}

// Builds one item type from bytes made in memory and gives the test a draw queue and a 64 x 64
// target. Drawing calls only fill the queue: pixels can be checked once draw() has run on it.
class ThingDrawGlTest : public PainterTest
{
protected:
    void SetUp() override
    {
        PainterTest::SetUp();
        // Version and feature are in place before the sprite and type readers below run under
        // them.
        g_session.clientVersion = Version;
        writableFeatures().set(18, true);
        // Sprite 1 (the right-hand square of the type) holds the block; sprite 2 is empty.
        const std::string file = sprwriter::classicFile(1, {{true, blockSprite()}, {true, ""}});
        ASSERT_TRUE(g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/sprites.spr", file)));
        datwriter::FrameGroup group;
        // Two squares wide and one high make a 64 x 32 cell. The block's columns 4 to 11 of the
        // right-hand square become 36 to 43 of the cell.
        group.width = 2;
        type = stdext::make_shared_object<ThingType>();
        auto stream = stdext::make_shared_object<FileStream>(
            "t.dat", datwriter::entryBytes({{}, {group}}, datwriter::Layout::of(Version, true, false, false)));
        type->unserialize(100, ThingCategoryItem, *stream);
        currentDrawQueue = std::make_shared<DrawQueue>();
        bindTarget(64, 64);
    }
    // Session, features, sprites and shaders are globals that outlive the test, so they are put
    // back here. The base class goes last, after what was built on its setup.
    void TearDown() override
    {
        currentDrawQueue.reset();
        type = nullptr;
        SpriteManagerAccess::reset(g_sprites);
        g_shaders.clear();
        g_session.clientVersion = 0;
        writableFeatures().reset();
        PainterTest::TearDown();
    }

    // A program that swaps red and green of the texture.
    void createSwapShader()
    {
        // Starting from the default textured program keeps its inputs and uniforms. The swizzle
        // .grba turns red (1, 0, 0, 1) into green (0, 1, 0, 1), which tells a shaded draw from a
        // plain one.
        const auto& textured = PainterShaderSources::defaultPrograms()[0];
        std::string fragment = textured.fragmentSource;
        const std::string sample = "texture2D(u_Tex0, v_TexCoord)";
        const size_t at = fragment.find(sample);
        ASSERT_NE(at, std::string::npos);
        fragment.replace(at, sample.size(), "texture2D(u_Tex0, v_TexCoord).grba");
        g_shaders.createShader("swap", textured.vertexSource, fragment);
        // Runs the queued graphics work, so that the lookup below finds the finished shader.
        graphicsDispatcher.poll();
        ASSERT_TRUE(g_shaders.getShader("swap"));
    }

    // The rectangle (x1, y1)-(x2, y2) holds the colour and nothing lies outside it.
    // Scaled, the smooth texture blends the edge pixels: fuzz pixels are skipped.
    void expectBlock(int x1, int y1, int x2, int y2, const Rgba& colour, int fuzz = 0)
    {
        // Samples are read, not the whole target: the four corners after shrinking by fuzz, then
        // one pixel beyond each side. For x1 = 24 and fuzz 1 the corner is read at 25 and the
        // outer probe at 25 - 3 = 22.
        x1 += fuzz, y1 += fuzz, x2 -= fuzz, y2 -= fuzz;
        for(const auto& [x, y] : std::vector<std::pair<int, int>>{{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}})
            EXPECT_TRUE(near(pixel(x, y), colour)) << x << "," << y;
        const int out = 2 * fuzz + 1;
        for(const auto& [x, y] : std::vector<std::pair<int, int>>{{x1 - out, y1}, {x2 + out, y2}, {x1, y1 - out}, {x2, y2 + out}}) {
            // A block that touches the target's edge has no pixel beyond it to read.
            if(x >= 0 && y >= 0 && x < 64 && y < 64) {
                EXPECT_TRUE(near(pixel(x, y), none)) << x << "," << y;
            }
        }
    }

    ThingTypePtr type;
};

} // namespace

TEST_F(ThingDrawGlTest, ATypeLandsWhereItsTightRectSays)
{
    Color colour = Color::white;
    const auto* item = type->draw(Point(40, 20), 0, 0, 0, 0, 0, colour);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->src, corners(36, 2, 43, 9)) << "only the block's rectangle of the 64 x 32 cell";
    currentDrawQueue->draw();
    // 36 + 40 - 32, 2 + 20
    expectBlock(44, 22, 51, 29, red);
}

TEST_F(ThingDrawGlTest, DrawInWidgetScales)
{
    Color colour = Color::white;
    // The 8 x 8 block fits one sprite: a 32 x 32 box, offset ((32 + 36 - 43 - 1) / 2, 32 + 2 - 9 - 1) = (12, 24), scale 2.
    type->drawInWidget(corners(0, 0, 63, 63), 0, 0, 0, 0, colour);
    currentDrawQueue->draw();
    // Offset (12, 24) times 2 is (24, 48), and 8 pixels become 16, so the block ends at (39, 63).
    expectBlock(24, 48, 39, 63, red, 1);
}

TEST_F(ThingDrawGlTest, ShaderItemsUseTheFrameBufferOnlyWhenSizesDiffer)
{
    createSwapShader();
    {
        // The recorder lives inside these braces, so what the pixel reads and the new target do to
        // the binding stays out of the count.
        GlCallRecorder<&GLFunctions::BindFramebuffer> binds;
        ASSERT_TRUE(type->drawWithShader(Point(40, 20), 0, 0, 0, 0, "swap"));
        currentDrawQueue->draw();
        EXPECT_EQ(binds.count(), 0u) << "same size: straight to the target";
    }
    expectBlock(44, 22, 51, 29, green);

    currentDrawQueue = std::make_shared<DrawQueue>();
    m_target->release();
    bindTarget(64, 64);
    {
        GlCallRecorder<&GLFunctions::BindFramebuffer> binds;
        type->drawInWidgetWithShader(corners(0, 0, 63, 63), 0, 0, 0, 0, "swap");
        currentDrawQueue->draw();
        EXPECT_GE(binds.count(), 2u) << "scaled: through the thing frame buffer";
    }
    expectBlock(24, 48, 39, 63, green, 1);
}

// The larger of the two spans is the answer: 64 - 36 = 28 across and 32 - 2 = 30 up give 30.
TEST_F(ThingDrawGlTest, ExactSizeOfAKnownFrameAndOfNone)
{
    // The block reaches from the cell's right-hand square's (4, 2) to (11, 9):
    // measured from the cell's bottom-right it spans 28 pixels across and 30 up.
    EXPECT_EQ(type->getExactSize(0, 0, 0, 0, 0), 30);
    // The type has one layer, one x pattern and one phase, so 1 is just past the end and -1 just
    // before the start of each.
    for(const auto& [layer, x, phase] : std::vector<std::tuple<int, int, int>>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0},
                                                                              {0, -1, 0}, {0, 0, -1}})
        EXPECT_EQ(type->getExactSize(layer, x, 0, 0, phase), 0) << layer << "," << x << "," << phase;
}
