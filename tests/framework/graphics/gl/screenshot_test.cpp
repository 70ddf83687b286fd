/*
 * Checks the path of a screenshot: asked for on any thread, picked up at the graphics poll, and
 * written as a PNG with the help of the async worker. The fixture derives from the file system one
 * rather than GlTest, so it calls useTestContext and finishGlTest itself.
 */
#include "painterfixture.h"

#include "../../core/physfs_fixture.h"

#include <framework/core/asyncdispatcher.h>
#include <framework/core/eventdispatcher.h>
#include <framework/graphics/image.h>

#include <physfs.h>

#include <thread>

namespace {

class ScreenshotTest : public testfs::PhysFsTest
{
protected:
    void SetUp() override
    {
        testfs::PhysFsTest::SetUp();
        useTestContext();
        m_write = m_root.path() / "write";
        std::filesystem::create_directories(m_write);
        ASSERT_TRUE(PHYSFS_setWriteDir(m_write.c_str()));
        g_asyncDispatcher.init();
    }
    void TearDown() override
    {
        // The worker stops first, so that no task of its own is still writing when the directories
        // are torn down.
        g_asyncDispatcher.terminate();
        finishGlTest();
        testfs::PhysFsTest::TearDown();
    }
    // Waits until the worker has run what was dispatched before.
    void waitForWorker() { g_asyncDispatcher.schedule([] {}).wait(); }

    std::filesystem::path m_write;
};

TEST_F(ScreenshotTest, WritesTheTopRowFirstAfterMovingToTheGlThread)
{
    const FrameBufferPtr map = FrameBuffer::create();
    map->resize(Size(4, 2));
    map->bind();
    // The new buffer is not cleared here, and Replace keeps its old contents out of the result.
    currentPainter->setCompositionMode(Painter::CompositionMode_Replace);
    currentPainter->drawTexturedRect(corners(0, 0, 3, 1), quadrantTexture(), corners(0, 0, 1, 1));
    map->release();

    std::thread([&] { map->doScreenshot(""); }).join();
    // Without this wait, a file written too early could slip past the check below.
    waitForWorker();
    const std::filesystem::path file = m_write / "screenshot_map.png";
    EXPECT_FALSE(std::filesystem::exists(file)) << "not before the graphics poll";

    graphicsDispatcher.poll();
    waitForWorker();
    const std::string bytes = testfs::readFile(file);
    const ImagePtr image = Image::loadPng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getSize(), Size(4, 2));
    // A row is 4 pixels of 4 bytes, so byte 12 starts the top row's last pixel and byte 16 the
    // second row.
    const uint8_t* p = image->getPixelData();
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, 0, 0, 255})) << "top left";
    EXPECT_EQ(std::vector<int>(p + 12, p + 16), (std::vector<int>{0, 255, 0, 255})) << "top right";
    EXPECT_EQ(std::vector<int>(p + 16, p + 20), (std::vector<int>{0, 0, 255, 255})) << "bottom left";
}

} // namespace
