/*
 * Checks how a widget's image properties turn into textured quads. A test encodes a PNG in memory,
 * gives it to a widget as base64, applies style lines, lets the widget draw itself into a recorded
 * queue and compares pairs of destination rect and texel rect. The same path covers stretching,
 * tiling, cropping and nine slices, as well as the reuse of quads between draws. The remaining
 * tests follow the texture's size through base64, QR code and file sources, including sources that
 * fail to load.
 */
#include "recordedqueue.h"
#include "stylenode.h"
#include "uitest.h"

#include <framework/core/crypt.h>
#include <framework/graphics/pngcodec.h>
#include <framework/graphics/texturemanager.h>

#include <physfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// A white PNG file of the given size.
std::string pngBytes(int width, int height)
{
    // 255 in all four channels gives opaque white.
    const std::vector<uint8_t> pixels(size_t(width) * height * 4, 255);
    std::ostringstream out;
    encodePng(out, width, height, 4, pixels.data());
    return out.str();
}

std::string pngBase64(int width, int height)
{
    return g_crypt.base64Encode(pngBytes(width, height));
}

// A destination rect and the texels shown on it.
using Quad = std::pair<Rect, Rect>;

std::vector<Quad> quadsOf(const DrawCoords& coords)
{
    std::vector<Quad> quads;
    const float* v = coords.vertices()->vertices();
    const float* t = coords.texCoords()->vertices();
    // Each quad takes 12 floats: two triangles, so six vertices of x and y. The first vertex is
    // the top left and the last the bottom right, which lies one past the last pixel. A 100 x 50
    // quad at the origin ends at (100, 50) and becomes corners(0, 0, 99, 49).
    for(int i = 0; i + 12 <= int(coords.vertices()->floatCount()); i += 12)
        quads.emplace_back(corners(int(v[i]), int(v[i + 1]), int(v[i + 10]) - 1, int(v[i + 11]) - 1),
                           corners(int(t[i]), int(t[i + 1]), int(t[i + 10]) - 1, int(t[i + 11]) - 1));
    return quads;
}

class UIWidgetImageTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        w = newWidget("w");
        root->addChild(w);
        w->setRect(Rect(0, 0, 100, 50));
    }

    // Applies a style of the given key lines ("key: value" each) to the widget.
    void apply(const UIWidgetPtr& widget, const std::string& lines)
    {
        // The lines become the indented body of a style named S, so each has to be a complete
        // "key: value".
        std::string text = "S\n";
        std::istringstream in(lines);
        for(std::string line; std::getline(in, line);)
            text += "  " + line + "\n";
        widget->applyStyle(styleNode(text));
    }

    // The image item drawn by the widget; null when it drew none.
    DrawQueueItemTextureCoords* drawn(RecordedQueue& recorded, const UIWidgetPtr& widget)
    {
        // Calls drawSelf directly, so no children are drawn and the image is the first item. The
        // returned item belongs to `recorded`, which the caller must keep alive while using it.
        widget->drawSelf(Fw::ForegroundPane);
        return recorded.item<DrawQueueItemTextureCoords>(0);
    }

    std::vector<Quad> quads(const UIWidgetPtr& widget)
    {
        RecordedQueue recorded;
        const auto* item = drawn(recorded, widget);
        // The quads are copied out here, before `recorded` and its items are destroyed.
        return item ? quadsOf(item->coords) : std::vector<Quad>{};
    }

    // A fresh 100 x 50 widget showing a texture of the given size, with the style lines.
    UIWidgetPtr imageWidget(int textureWidth, int textureHeight, const std::string& lines)
    {
        UIWidgetPtr widget = newWidget();
        root->addChild(widget);
        // Sized before the source is set, because a widget without a size would take that of the
        // texture.
        widget->setRect(Rect(0, 0, 100, 50));
        widget->setImageSourceBase64(pngBase64(textureWidth, textureHeight));
        apply(widget, lines);
        return widget;
    }

    UIWidgetPtr w;
};

TEST_F(UIWidgetImageTest, StretchedOffsetSizedAndClippedImages)
{
    struct Case
    {
        const char* lines;
        Quad quad;
    };
    // An offset moves the image without shrinking it, so x 0 to 99 becomes 5 to 104. A width alone
    // has no effect; with the height also given, the image is 20 x 10. An offset replaces the
    // position of an image rect and keeps its size. A clip selects texels 2 to 9 and stretches
    // them over the widget.
    const Case cases[] = {
        {"", {corners(0, 0, 99, 49), corners(0, 0, 31, 31)}},
        {"image-offset-x: 5", {corners(5, 0, 104, 49), corners(0, 0, 31, 31)}},
        {"image-offset-x: 5\nimage-width: 20", {corners(5, 0, 104, 49), corners(0, 0, 31, 31)}},
        {"image-offset-x: 5\nimage-width: 20\nimage-height: 10", {corners(5, 0, 24, 9), corners(0, 0, 31, 31)}},
        {"image-rect: 2 3 10 10\nimage-offset: 4 4", {corners(4, 4, 13, 13), corners(0, 0, 31, 31)}},
        {"image-clip: 2 2 8 8", {corners(0, 0, 99, 49), corners(2, 2, 9, 9)}},
    };
    for(const Case& c : cases) {
        const UIWidgetPtr widget = imageWidget(32, 32, c.lines);
        EXPECT_EQ(quads(widget), std::vector<Quad>{c.quad}) << c.lines;
        widget->destroy();
    }
}

TEST_F(UIWidgetImageTest, RepeatedImagesTileAndCutTheLastRowAndColumn)
{
    // A border of 0 draws the same tiles as a repeated image.
    for(const char* lines : {"image-repeated: true", "image-border: 0"}) {
        const UIWidgetPtr widget = imageWidget(32, 32, lines);
        const std::vector<Quad> tiles = quads(widget);
        // Columns start at 0, 32, 64 and 96 and rows at 0 and 32, so 4 * 2 tiles, row by row. The
        // last column is 4 pixels wide and the last row 18 high, and the texels are cut to match
        // rather than squeezed.
        ASSERT_EQ(tiles.size(), 8u) << lines;
        EXPECT_EQ(tiles[3], Quad(corners(96, 0, 99, 31), corners(0, 0, 3, 31))) << lines;
        EXPECT_EQ(tiles[7], Quad(corners(96, 32, 99, 49), corners(0, 0, 3, 17))) << lines;
        widget->destroy();
    }
}

TEST_F(UIWidgetImageTest, FixedRatioCropsTheMiddleOfTheWholeTexture)
{
    struct Case
    {
        int textureWidth, textureHeight;
        const char* lines;
        Quad quad;
    };
    // A square target takes a 50 wide piece of the 100 x 50 texture, starting at (100 - 50) / 2 =
    // 25. The 50 x 100 texture needs twice the width of its height, so 50 x 25 from row 37, which
    // is 37.5 cut down; its clip plays no part. With equal ratios the whole texture is shown.
    const Case cases[] = {
        {100, 50, "image-size: 50 50", {corners(0, 0, 49, 49), corners(25, 0, 74, 49)}},
        {50, 100, "image-clip: 1 1 2 2", {corners(0, 0, 99, 49), corners(0, 37, 49, 61)}},
        {100, 50, "", {corners(0, 0, 99, 49), corners(0, 0, 99, 49)}},
    };
    for(const Case& c : cases) {
        const UIWidgetPtr widget =
            imageWidget(c.textureWidth, c.textureHeight, std::string("image-fixed-ratio: true\n") + c.lines);
        EXPECT_EQ(quads(widget), std::vector<Quad>{c.quad}) << c.lines;
        widget->destroy();
    }
}

TEST_F(UIWidgetImageTest, NineSlicesKeepTheCornersAndTileEdgesAndCentre)
{
    const UIWidgetPtr widget = imageWidget(30, 30, "image-border: 10");
    const std::vector<Quad> slices = quads(widget);
    // Borders of 10 leave a centre of 80 x 30, filled by 8 * 3 tiles of 10 x 10. Four corners, 8
    // tiles each for top and bottom and 3 each for left and right bring the total to 50.
    ASSERT_EQ(slices.size(), 8u * 3 + 4 + 2 * 8 + 2 * 3);
    EXPECT_EQ(slices.front(), Quad(corners(10, 10, 19, 19), corners(10, 10, 19, 19))) << "the centre comes first";
    const auto count = [&](const Rect& src) {
        return std::count_if(slices.begin(), slices.end(), [&](const Quad& q) { return q.second == src; });
    };
    EXPECT_EQ(count(corners(10, 10, 19, 19)), 24);
    EXPECT_EQ(count(corners(10, 0, 19, 9)), 8) << "top edge";
    EXPECT_EQ(count(corners(0, 10, 9, 19)), 3) << "left edge";
    EXPECT_NE(std::find(slices.begin(), slices.end(), Quad(corners(0, 0, 9, 9), corners(0, 0, 9, 9))), slices.end());
    // The bottom right corner goes to the widget's far corner at its original size, unaffected by
    // the tiling.
    EXPECT_NE(std::find(slices.begin(), slices.end(), Quad(corners(90, 40, 99, 49), corners(20, 20, 29, 29))),
              slices.end());
}

TEST_F(UIWidgetImageTest, QuadsAreKeptUntilTheRectOrAnImagePropertyChanges)
{
    w->setImageSourceBase64(pngBase64(32, 32));
    w->setImageColor(Color::red);
    const auto arrays = [&] {
        RecordedQueue recorded;
        const auto* item = drawn(recorded, w);
        EXPECT_TRUE(item);
        EXPECT_EQ(item->color, Color::red);
        // The address outlives this recording because the widget keeps its quads. It serves just
        // for comparison: the same address on the next draw means that nothing was rebuilt.
        return item->coords.vertices().get();
    };
    const VertexArray* first = arrays();
    EXPECT_EQ(arrays(), first);

    w->setImageSmooth(false);
    EXPECT_EQ(arrays(), first) << "smoothing does not rebuild";
    {
        RecordedQueue recorded;
        ASSERT_TRUE(drawn(recorded, w));
        // The new smoothing still reaches the texture although the quads were kept.
        EXPECT_FALSE(recorded.item<DrawQueueItemTextureCoords>(0)->texture->isSmooth());
    }

    w->setRect(Rect(0, 0, 64, 64));
    // Compares the quads themselves, since a rebuilt array may land on the address of the old one.
    EXPECT_EQ(quads(w), std::vector<Quad>{Quad(corners(0, 0, 63, 63), corners(0, 0, 31, 31))});

    apply(w, "image-shader: glow");
    RecordedQueue recorded;
    // With a shader set, the item is of a more derived type that also carries the shader's name.
    const auto* item = dynamic_cast<DrawQueueItemImageWithShader*>(drawn(recorded, w));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shader, "glow");
}

TEST_F(UIWidgetImageTest, Base64SourcesAndAutoSize)
{
    EXPECT_EQ(w->getImageTextureWidth(), 0);
    w->setImageSourceBase64(pngBase64(32, 16));
    EXPECT_EQ(w->getImageTextureWidth(), 32);
    EXPECT_EQ(w->getImageTextureHeight(), 16);
    EXPECT_EQ(w->getSize(), Size(100, 50)) << "a sized widget keeps its size";

    for(const std::string& bad : {std::string("QUJ"), std::string(), std::string("AAAA")}) {
        // Loads a good texture first, so that a width of 0 afterwards shows that the bad source
        // removed it and did not merely fail to add one.
        w->setImageSourceBase64(pngBase64(32, 16));
        w->setImageSourceBase64(bad);
        EXPECT_EQ(w->getImageTextureWidth(), 0) << bad;
        RecordedQueue recorded;
        EXPECT_FALSE(drawn(recorded, w)) << bad;
    }

    const UIWidgetPtr unsized = newWidget();
    root->addChild(unsized);
    unsized->setImageSourceBase64(pngBase64(32, 16));
    // A widget without a size takes that of the texture, 32 x 16.
    EXPECT_EQ(unsized->getSize(), Size(32, 16));

    // With auto resize even a sized widget follows the texture, here from 100 x 50 down to 8 x 4.
    apply(w, "image-auto-resize: true\nimage-source-base64: " + pngBase64(8, 4));
    EXPECT_EQ(w->getSize(), Size(8, 4));
}

TEST_F(UIWidgetImageTest, QRCodesAndATextTooLongForOne)
{
    const UIWidgetPtr unsized = newWidget();
    root->addChild(unsized);
    apply(unsized, "qr: hello");
    // Version 1 is 21 modules, with a border of 1 on each side.
    EXPECT_EQ(unsized->getImageTextureWidth(), 23);
    EXPECT_EQ(unsized->getSize(), Size(23, 23));
    RecordedQueue recorded;
    const auto* item = drawn(recorded, unsized);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->texture->isAtlasCacheable());

    // Far beyond the 2953 bytes that the largest QR code can hold. The failure is logged, and the
    // code shown before is dropped.
    const std::string log = logOf([&] { unsized->setQRCode(std::string(8000, 'x'), 2); });
    EXPECT_NE(log.find("QR code"), std::string::npos) << log;
    EXPECT_EQ(unsized->getImageTextureWidth(), 0);
}

TEST_F(UIWidgetImageTest, FileSourcesResolveAgainstTheStyleFile)
{
    // The process id in the name keeps test runs in parallel from sharing a directory.
    const auto dir = std::filesystem::temp_directory_path() / ("vk_ui_image_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "styles");
    std::ofstream(dir / "styles" / "pic.png", std::ios::binary) << pngBytes(12, 6);
    ASSERT_TRUE(PHYSFS_init(nullptr));
    ASSERT_TRUE(PHYSFS_mount(dir.c_str(), nullptr, 0));

    // The name has no directory, and the picture exists just under styles, so finding it shows
    // that the path was taken relative to the style's file.
    apply(w, "image-source: pic.png");
    EXPECT_EQ(w->getImageTextureWidth(), 12);
    w->setImageSource("");
    EXPECT_EQ(w->getImageTextureWidth(), 0);
    logOf([&] { w->setImageSource("/missing.png"); });
    EXPECT_EQ(w->getImageTextureWidth(), 0);

    // The texture cache is global and would carry the picture over into later tests. PhysicsFS is
    // shut down before the directory it has mounted is deleted.
    g_textures.clearCache();
    PHYSFS_deinit();
    std::filesystem::remove_all(dir);
}

} // namespace
