// Outfit draw items on a real GL context: the template colours the sprite.
#include "client/support/datwriter.h"
#include "client/support/sprwriter.h"
#include "framework/graphics/gl/painterfixture.h"
#include "client/support/spritemanageraccess.h"

#include <client/things/creature.h>
#include <client/things/drawqueueitemoutfit.h>
#include <client/things/outfit.h>
#include <client/things/sessionstate.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/filestream.h>
#include <framework/graphics/drawbatch.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/paintershadersources.h>
#include <framework/graphics/shadermanager.h>
#include <framework/graphics/textureatlas.h>

namespace {

constexpr int Version = 860;
const Rgba background{10, 20, 30, 255};
const sprwriter::Pixel grey{200, 200, 200, 255};

// Layer 0: grey, with a transparent band over rows 14 and 15. Layer 1 (the
// template): yellow, red, green and blue quadrants.
std::string spriteFile()
{
    // A run is a count of transparent pixels, then coloured ones: 14 * 32 = 448 grey, 64 skipped
    // for the band, 512 grey, which fills 32 * 32 = 1024.
    std::vector<sprwriter::Run> body;
    body.push_back({0, std::vector<sprwriter::Pixel>(14 * 32, grey)});
    body.push_back({2 * 32, std::vector<sprwriter::Pixel>(16 * 32, grey)});
    std::vector<sprwriter::Pixel> mask;
    for(int y = 0; y < 32; ++y) {
        for(int x = 0; x < 32; ++x) {
            const bool left = x < 16, top = y < 16;
            mask.push_back(top ? (left ? sprwriter::Pixel{255, 255, 0, 255} : sprwriter::Pixel{255, 0, 0, 255})
                               : (left ? sprwriter::Pixel{0, 255, 0, 255} : sprwriter::Pixel{0, 0, 255, 255}));
        }
    }
    return sprwriter::classicFile(1, {{true, sprwriter::runs(body)}, {true, sprwriter::runs({{0, mask}})}});
}

std::string typeFile()
{
    // Four x patterns of two layers need eight sprite ids; each pattern gets the same pair, so the
    // outfit looks alike whichever pattern is drawn.
    datwriter::FrameGroup group{.layers = 2, .patternX = 4};
    for(int x = 0; x < 4; ++x)
        group.sprites.insert(group.sprites.end(), {1, 2});
    datwriter::File file;
    file.creatures = {datwriter::Entry{{}, {group}}};
    // The first flag is feature 18, which SetUp turns on; the bytes and their reader must agree on
    // it and on the version.
    return datwriter::fileBytes(file, datwriter::Layout::of(Version, true, false, false));
}

// The expected pixel: each channel is multiplied by the part's colour and rounded to the nearest,
// so 200 at 0.333 gives 67.
Rgba times(const sprwriter::Pixel& sprite, const Color& colour)
{
    const auto scale = [](int v, float c) { return int(float(v) * c + 0.5f); };
    return {scale(sprite[0], colour.r), scale(sprite[1], colour.g), scale(sprite[2], colour.b), 255};
}

// Loads one creature type and its two sprites from memory and gives each test a cleared 64 by 64
// target and an empty draw queue.
class OutfitDrawGlTest : public PainterTest
{
protected:
    void SetUp() override
    {
        PainterTest::SetUp();
        // The draw counts in the tests start from an empty atlas: a slot left by an earlier test
        // would save a draw.
        g_atlas.reset();
        // Version and feature come before readDat, which reads the types by them.
        g_session.clientVersion = Version;
        writableFeatures().set(18, true);
        g_things.init();
        FileStream stream("/outfit.dat", typeFile());
        g_things.readDat(stream);
        ASSERT_TRUE(g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/outfit.spr", spriteFile())));
        currentDrawQueue = std::make_shared<DrawQueue>();
        bindTarget(64, 64, background);
        outfit.type = 1;
        outfit.head = 79, outfit.body = 88, outfit.legs = 94, outfit.feet = 114;
    }
    void TearDown() override
    {
        // The queue goes first, while the textures its items hold still have their GL context; the
        // base class comes last. Session and features are global and would otherwise reach the
        // next test.
        currentDrawQueue.reset();
        SpriteManagerAccess::reset(g_sprites);
        g_things.terminate();
        g_shaders.clear();
        g_session.clientVersion = 0;
        writableFeatures().reset();
        PainterTest::TearDown();
    }

    // The four quadrants of a frame drawn at (0, 0) to (w - 1, w - 1), sampled
    // away from their edges, hold the sprite times head, body, legs and feet.
    void expectColoured(int w)
    {
        // For w = 32 the points are at x 8 and 24, y 6 and 24, each within a 16-pixel quadrant and
        // clear of the band at rows 14 and 15.
        const int q = w / 4, h = 3 * w / 4;
        EXPECT_TRUE(near(pixel(q, q - 2), times(grey, getOutfitColor(outfit.head)))) << "yellow: head";
        EXPECT_TRUE(near(pixel(h, q - 2), times(grey, getOutfitColor(outfit.body)))) << "red: body";
        EXPECT_TRUE(near(pixel(q, h), times(grey, getOutfitColor(outfit.legs)))) << "green: legs";
        EXPECT_TRUE(near(pixel(h, h), times(grey, getOutfitColor(outfit.feet)))) << "blue: feet";
    }

    // Records one outfit and returns its item, or null when the queue holds another number or kind
    // of item. The queue keeps ownership, so the pointer lasts only as long as the queue holds the
    // item.
    DrawQueueItemOutfit* recordOutfit()
    {
        Point dest(0, 0);
        outfit.draw(dest, Qln::South, 0, false, nullptr, false);
        EXPECT_EQ(currentDrawQueue->size(), 1u);
        return currentDrawQueue->size() == 1 ? dynamic_cast<DrawQueueItemOutfit*>(currentDrawQueue->items[0].get())
                                              : nullptr;
    }

    void createOutfitShader(const std::string& name, bool swapRedAndGreen)
    {
        // Starts from the built-in outfit program, so a custom shader differs in the swapped
        // channels alone.
        const auto& program = PainterShaderSources::defaultPrograms()[Painter::DrawOutfitLayersProgram];
        std::string fragment = program.fragmentSource;
        if(swapRedAndGreen) {
            const std::string end = "if(gl_FragColor.a < 0.01) discard;";
            const size_t at = fragment.find(end);
            ASSERT_NE(at, std::string::npos);
            // Comes after the discard, so the swap has no say in which pixels are dropped; grba
            // puts green first and red second.
            fragment.insert(at + end.size(), " gl_FragColor = gl_FragColor.grba;");
        }
        g_shaders.createOutfitShader(name, program.vertexSource, fragment);
        // Runs what the creation left to the graphics dispatcher, which the lookup below depends
        // on.
        graphicsDispatcher.poll();
        ASSERT_TRUE(g_shaders.getShader(name));
    }

    Outfit outfit;
};

} // namespace

TEST_F(OutfitDrawGlTest, TheTemplateSelectsTheColourOfEachPart)
{
    ASSERT_TRUE(recordOutfit());
    currentDrawQueue->draw();
    expectColoured(32);
    // The sprite's transparent band keeps the background: those pixels are discarded.
    EXPECT_TRUE(near(pixel(8, 14), background));
    EXPECT_TRUE(near(pixel(24, 15), background));
}

TEST_F(OutfitDrawGlTest, DrawnDirectlyOrThroughTheAtlasAlike)
{
    DrawQueueItemOutfit* item = recordOutfit();
    ASSERT_TRUE(item);
    item->draw();
    expectColoured(32);
    EXPECT_EQ(painter().getShaderProgram(), nullptr) << "the program is reset";

    // Through the atlas: one draw into it, then the batch.
    m_target->release();
    // A fresh target, so the first picture cannot pass for the second.
    bindTarget(64, 64, background);
    painter().resetDrawCounters();
    // tryBatch() draws the coloured sprite into the atlas; the target gets its picture at flush().
    ASSERT_TRUE(item->tryBatch());
    g_drawBatch.flush();
    EXPECT_EQ(painter().getDrawCalls(), 2u);
    expectColoured(32);
}

TEST_F(OutfitDrawGlTest, EqualItemsShareOneAtlasSlot)
{
    DrawQueueItemOutfit* first = recordOutfit();
    ASSERT_TRUE(first);
    const auto same = std::make_unique<DrawQueueItemOutfit>(first->dest.translated(32, 0), first->texture, first->src,
                                                            first->offset, first->colors, first->color);
    // Flipping one bit of the packed colours is enough to need a slot of its own, while a new
    // position is not, as the item above shows.
    auto recoloured = std::make_unique<DrawQueueItemOutfit>(first->dest.translated(0, 32), first->texture, first->src,
                                                            first->offset, first->colors ^ 1u, first->color);
    painter().resetDrawCounters();
    ASSERT_TRUE(first->tryBatch());
    ASSERT_TRUE(same->tryBatch());
    EXPECT_EQ(painter().getDrawCalls(), 1u) << "one draw into the atlas for both";
    ASSERT_TRUE(recoloured->tryBatch());
    EXPECT_EQ(painter().getDrawCalls(), 2u) << "other colours, another slot";
    // The batch's texture coordinates of the first two agree, the third's differ.
    const float* tex = g_drawBatch.texCoords();
    // Six vertices of two floats make 12 per item, so the items start at 0, 12 and 24.
    EXPECT_TRUE(std::equal(tex, tex + 12, tex + 12));
    EXPECT_FALSE(std::equal(tex, tex + 12, tex + 24));
    g_drawBatch.flush();

    // The batch refuses once it could not take six more vertices.
    g_drawBatch.count = DrawBatch::maxVertices - 5;
    EXPECT_FALSE(same->tryBatch());
    g_drawBatch.count = DrawBatch::maxVertices - 6;
    EXPECT_TRUE(same->tryBatch());
    // Drops the made-up count, so no later flush draws vertices that no item wrote.
    g_drawBatch.count = 0;
}

TEST_F(OutfitDrawGlTest, ShaderItems)
{
    createOutfitShader("swapped", true);
    DrawQueueItemOutfit* plain = recordOutfit();
    ASSERT_TRUE(plain);
    const auto swap = [](const Rgba& c) { return Rgba{c[1], c[0], c[2], c[3]}; };
    const Rgba head = times(grey, getOutfitColor(outfit.head));

    // Same size: straight to the target with the program.
    {
        DrawQueueItemOutfitWithShader item(plain->dest, plain->texture, plain->src, plain->offset, plain->dest.center(),
                                           plain->colors, "swapped", Color::white);
        // Made after the target is bound, so it counts the framebuffer binds of draw() alone.
        GlCallRecorder<&GLFunctions::BindFramebuffer> binds;
        item.draw();
        EXPECT_EQ(binds.count(), 0u);
        EXPECT_TRUE(near(pixel(8, 6), swap(head)));
        EXPECT_EQ(painter().getShaderProgram(), nullptr);
    }

    // Twice the size: through the shared frame buffer, then stretched.
    m_target->release();
    bindTarget(64, 64, background);
    {
        DrawQueueItemOutfitWithShader item(corners(0, 0, 63, 63), plain->texture, plain->src, plain->offset, Point(32, 32),
                                           plain->colors, "swapped", Color::white);
        GlCallRecorder<&GLFunctions::BindFramebuffer> binds;
        item.draw();
        EXPECT_GE(binds.count(), 2u);
        // At twice the size (16, 12) shows sprite pixel (8, 6) and (48, 48) shows (24, 24).
        EXPECT_TRUE(near(pixel(16, 12), swap(head)));
        EXPECT_TRUE(near(pixel(48, 48), swap(times(grey, getOutfitColor(outfit.feet)))));
    }

    // An unknown program: a plain textured rectangle, the sprite uncoloured.
    m_target->release();
    bindTarget(64, 64, background);
    DrawQueueItemOutfitWithShader unknown(plain->dest, plain->texture, plain->src, plain->offset, plain->dest.center(),
                                          plain->colors, "nothing", Color::white);
    unknown.draw();
    EXPECT_TRUE(near(pixel(8, 6), Rgba{200, 200, 200, 255}));
}
