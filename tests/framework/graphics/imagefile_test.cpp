/*
 * Checks saving and loading images by file name through PhysicsFS. The fixture makes a temporary
 * folder both the write directory and the mounted root, so what savePng writes can be read back by
 * load. After each test it shuts PhysicsFS down and deletes the folder.
 */
#include <framework/core/resourcemanager.h>
#include <framework/graphics/image.h>
#include <framework/stdext/exception.h>

#include <gtest/gtest.h>
#include <physfs.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// PhysicsFS reading and writing one temporary folder.
class ImageFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test runs side by side out of each other's folder.
        m_dir = std::filesystem::temp_directory_path() / ("vk_image_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir / "images");
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_setWriteDir(m_dir.c_str()), 0);
        ASSERT_NE(PHYSFS_mount(m_dir.c_str(), "/", 1), 0);
    }
    void TearDown() override
    {
        // PhysicsFS lets go of the folder before it is deleted. This also runs when an assertion
        // in SetUp fails.
        PHYSFS_deinit();
        std::filesystem::remove_all(m_dir);
    }

    std::filesystem::path m_dir;
};

TEST_F(ImageFileTest, SavedImageLoadsBackWithOrWithoutItsExtension)
{
    // The middle pixel has alpha 0 and still has to keep its colour.
    const uint8_t pixels[] = {10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 128};
    Image(Size(3, 1), 4, pixels).savePng("images/foo.png");
    ASSERT_TRUE(std::filesystem::exists(m_dir / "images" / "foo.png"));
    for(const char* name : {"/images/foo", "/images/foo.png"}) {
        const ImagePtr image = Image::load(name);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->getSize(), Size(3, 1));
        EXPECT_EQ(image->getPixels(), std::vector<uint8_t>(std::begin(pixels), std::end(pixels)));
    }
}

TEST_F(ImageFileTest, LoadErrorsAreLoggedAndGiveNoImage)
{
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Image::load("/images/foo.PNG"));
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("unable to load image '/images/foo.PNG': "), std::string::npos) << logged;
    // The extension test is case-sensitive: .PNG does not count, so .png is appended to the name.
    EXPECT_NE(logged.find("foo.PNG.png"), std::string::npos) << logged;

    // A readable file that is not a PNG gives no image and logs nothing.
    std::ofstream(m_dir / "images" / "text.png") << "hello, not a picture";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Image::load("/images/text"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Loading by path with loadPng lets the error out, where load logs it.
    EXPECT_THROW(Image::loadPng("/images/none.png"), stdext::exception);
}

TEST_F(ImageFileTest, SaveRefusesAnImageWithFewerBytesPerPixel)
{
    EXPECT_THROW(Image(Size(4, 4), 1).savePng("grey.png"), stdext::exception);
}

} // namespace
