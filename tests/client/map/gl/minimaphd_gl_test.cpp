// The HD minimap on a real GL context: the worker queues the render of the
// images around the camera, the main thread executes it as the loop does, and
// the draw item shows the part of the frame buffer the view asks for.
#include "client/support/sprwriter.h"
#include "framework/graphics/gl/painterfixture.h"
#include "client/support/minimapmanageraccess.h"

#include <client/map/minimapmanager.h>
#include <framework/core/asyncdispatcher.h>
#include <framework/core/configmanager.h>
#include <framework/core/eventdispatcher.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/mainthreaddrawqueue.h>

#include <physfs.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

constexpr int ImageSize = 16; // two squares per image side
// Images 0 to 19 on each axis cover the window of the first test, which spans images 4 to 10.
constexpr int Images = 20;
const Rect Screen(0, 0, 64, 64);

// Red tells the column and green the row, so a single pixel identifies its image: image (4, 10) is
// {40, 100, 200}. The largest index, 19, gives 190 and still fits a byte.
Rgba imageColour(int x, int y) { return {x * 10, y * 10, 200, 255}; }

class MinimapHDGlTest : public PainterTest
{
protected:
    // The worker threads serve the whole suite, so a test must leave no work behind that relies on
    // its own folder or queues.
    static void SetUpTestSuite() { g_asyncDispatcher.init(); }
    static void TearDownTestSuite() { g_asyncDispatcher.terminate(); }

    void SetUp() override
    {
        PainterTest::SetUp();
        // The process id keeps test runs side by side out of each other's folder, and the removal
        // clears what an earlier run with the same id left.
        m_dir = std::filesystem::temp_directory_path() / ("vk_minimap_gl_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "data/minimap");
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(m_dir.c_str(), "/", 1), 0);
        currentDrawQueue = std::make_shared<DrawQueue>();
    }
    void TearDown() override
    {
        // The manager is reset first, while the queues, the mounted folder and the painter still
        // exist. The queues are emptied next, because draw items hold frame buffers that should go
        // before the painter fixture does. The lock is needed since worker threads also add to the
        // main thread's queue.
        MinimapManagerAccess::reset(g_minimapManager);
        {
            std::lock_guard lock(mainThreadDrawQueue.mutex);
            mainThreadDrawQueue.queue.items.clear();
        }
        currentDrawQueue.reset();
        PHYSFS_deinit();
        std::filesystem::remove_all(m_dir);
        PainterTest::TearDown();
    }

    // Writes one plain-coloured PNG for each cell of floor 7, named by column, row and floor.
    // Other floors get no images.
    void writeContainer(const std::string& name = "minimap.cwm")
    {
        std::vector<std::pair<std::string, std::string>> entries;
        for(int x = 0; x < Images; ++x)
            for(int y = 0; y < Images; ++y) {
                const Rgba c = imageColour(x, y);
                entries.emplace_back(std::to_string(x) + "_" + std::to_string(y) + "_7.png",
                                     sprwriter::png(ImageSize, ImageSize, {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255}));
            }
        std::ofstream out(m_dir / "data/minimap" / name, std::ios::binary);
        const std::string bytes = sprwriter::container(ImageSize, entries);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

    // Checks up to 1000 times with 5 ms between, so a worker that never delivers fails the test
    // after about five seconds instead of hanging it.
    static bool waitFor(const std::function<bool()>& condition)
    {
        for(int i = 0; i < 1000; ++i) {
            if(condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Only looks at the queue, under its lock; the caller runs the items on the main thread, which
    // holds the GL context.
    static bool renderQueued()
    {
        std::lock_guard lock(mainThreadDrawQueue.mutex);
        return !mainThreadDrawQueue.queue.items.empty();
    }
    // Starts the manager on the container and runs the frame buffers' creation.
    MinimapHD& startHd()
    {
        g_minimapManager.init();
        graphicsDispatcher.poll();
        return *g_minimapManager.getHd();
    }

    std::filesystem::path m_dir;
};

TEST_F(MinimapHDGlTest, RendersTheImagesAroundTheCamera)
{
    writeContainer();
    MinimapHD& hd = startHd();
    ASSERT_EQ(g_minimapManager.getCurrent(), &hd);
    ASSERT_TRUE(waitFor([&] { return hd.isLoaded(); }));

    const Position camera(20, 20, 7);
    hd.draw(Screen, camera, 1.0f, Color::white, "");
    EXPECT_TRUE(currentDrawQueue->items.empty()) << "the frame buffer has no texture before its first render";
    // The first draw only asked for a render. The worker queues it, and the frame buffer has its
    // content once the main thread has run that queue, so the second draw can add an item.
    ASSERT_TRUE(waitFor(renderQueued));
    mainThreadDrawQueue.drawAndClear();

    // A 64-pixel view at 16 pixels an image: 7 columns (64 / 16 + 3) around image (7, 7) = (20 - 5) / 2,
    // starting at image 4. Each cell shows its image.
    hd.draw(Screen, camera, 1.0f, Color::white, "");
    ASSERT_EQ(currentDrawQueue->items.size(), 1u);
    auto* item = dynamic_cast<DrawQueueItemFrameBufferDraw*>(currentDrawQueue->items[0].get());
    ASSERT_TRUE(item);
    const FrameBufferPtr frameBuffer = item->frameBuffer;
    ASSERT_EQ(frameBuffer->getSize(), Size(7 * ImageSize, 7 * ImageSize));
    frameBuffer->bind();
    for(const auto& [c, r] : {std::pair{0, 0}, std::pair{3, 5}, std::pair{6, 6}}) {
        uint8_t p[4] = {};
        // ReadPixels counts rows from the bottom while image rows count from the top, hence the
        // flip: row 0 is read at 112 - 1 - 8 = 103 and row 5 at 111 - 88 = 23. The added 8 samples
        // the middle of a 16-pixel image, away from its borders.
        g_gl.ReadPixels(c * ImageSize + 8, 7 * ImageSize - 1 - (r * ImageSize + 8), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        EXPECT_TRUE(near({p[0], p[1], p[2], p[3]}, imageColour(4 + c, 4 + r))) << c << "," << r;
    }
    frameBuffer->release();

    // The draw item shows the source rectangle of the view.
    const Rect source = hd.getSourceRect(1.0f, camera, Screen);
    EXPECT_EQ(item->src, source);
    EXPECT_EQ(item->dest, Screen);
    bindTarget(64, 64);
    currentDrawQueue->draw();
    // Screen pixel (0, 0) shows the top left of the source rectangle. Dividing by the image size
    // gives the cell there, and adding the first image, 4, gives its colour: a left edge of 40
    // would be cell 2, image 6.
    const int cellX = source.left() / ImageSize, cellY = source.top() / ImageSize;
    EXPECT_TRUE(near(pixel(0, 0), imageColour(4 + cellX, 4 + cellY)));
}

TEST_F(MinimapHDGlTest, DrawsBeforeTheLoadAndAnUnsetCamera)
{
    writeContainer("a.cwm");
    writeContainer("b.cwm");
    MinimapHD& hd = startHd();
    // Requests while the images still load: nothing is rendered from unloaded sizes.
    while(!hd.isLoaded()) {
        hd.draw(Screen, Position(20, 20, 7), 1.0f, Color::white, "");
        hd.clampPosition(Position(20, 20, 7));
        std::this_thread::yield();
    }
    // The widget's toggle to the HD minimap before any camera was set.
    g_minimapManager.toggleMinimapKind();
    // The second toggle returns to the HD minimap, which the check below confirms.
    g_minimapManager.toggleMinimapKind();
    ASSERT_EQ(g_minimapManager.getCurrent(), &hd);
    const Position unset(65535, 65535, 255);
    // A camera that was never set must come back unchanged instead of being moved into the loaded
    // images.
    EXPECT_EQ(hd.clampPosition(unset), unset);
    hd.draw(Screen, unset, 1.0f, Color::white, "");
    ASSERT_TRUE(waitFor(renderQueued));
    mainThreadDrawQueue.drawAndClear();
}

// Draws for 200 rounds without waiting for renders, so requests, worker renders and their
// execution overlap in changing order. The camera's x runs from 20 to 59, and (59 - 5) / 2 = 27
// lies past the last image, 19, so windows beyond the container are covered too. The zoom changes
// every round, and every third round names a shader.
TEST_F(MinimapHDGlTest, WorkerBesideDrawsAndTerminate)
{
    writeContainer();
    MinimapHD& hd = startHd();
    ASSERT_TRUE(waitFor([&] { return hd.isLoaded(); }));
    for(int i = 0; i < 200; ++i) {
        // A new queue each round means the items checked below come from this round's draw alone;
        // it stays empty until a first render has run.
        currentDrawQueue = std::make_shared<DrawQueue>();
        hd.draw(Screen, Position(20 + i % 40, 20 + i / 10, 7), i % 2 ? 1.0f : 2.0f, Color::white, i % 3 ? "" : "elipsify");
        mainThreadDrawQueue.drawAndClear();
        if(!currentDrawQueue->items.empty()) {
            bindTarget(64, 64);
            currentDrawQueue->draw();
            m_target->release();
            m_target = nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    hd.terminate();
    EXPECT_FALSE(hd.isLoaded());
    currentDrawQueue = std::make_shared<DrawQueue>();
    hd.draw(Screen, Position(20, 20, 7), 1.0f, Color::white, "");
    EXPECT_TRUE(currentDrawQueue->items.empty()) << "no frame buffer after terminate";
    // Runs renders that the worker may have queued before terminate, whose frame buffers the
    // minimap has since let go.
    mainThreadDrawQueue.drawAndClear();
}

} // namespace
