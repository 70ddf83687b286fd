/*
 * Loads cursor description files through the mouse and checks which cursors come to exist and what
 * is logged. The files and PNG images are written to a mounted temporary folder, and a fake window
 * counts the cursors created and records those shown. Since the tests can't ask the mouse for its
 * names, they push a name and see whether the window was told to show something. Malformed entries
 * end the loading of a file, while unusable images cost only their own cursor.
 */
#include "fakewindow.h"
#include "framework/core/physfs_fixture.h"

#include <framework/graphics/pngcodec.h>
#include <framework/markup/vkmlexception.h>
#include <framework/markup/vkmlnode.h>
#include <framework/platform/mouse.h>
#include <framework/platform/windowimagefile.h>

#include <sstream>

namespace {

// Window images are PNG files under a temporary folder mounted at the root.
class CursorFile : public testfs::PhysFsTest
{
protected:
    void SetUp() override
    {
        // The base prepares the file system, so it has to run before the mount. The images are
        // written beneath the mounted folder and are found from the root.
        testfs::PhysFsTest::SetUp();
        mount(m_root.path() / "data");
        useImageFilesForWindow(window);
        writePng("cursors/images/arrow.png", 32, 32, 4);
        writePng("cursors/small.png", 16, 16, 4);
    }

    void write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = m_root.path() / "data" / name;
        std::filesystem::create_directories(path.parent_path());
        testfs::writeFile(path, bytes);
    }
    void writePng(const std::string& name, int width, int height, int channels)
    {
        // One value in every byte, so the loaded pixels can be compared without decoding the file
        // again.
        std::vector<uint8_t> pixels(size_t(width * height * channels), 200);
        std::ostringstream png;
        encodePng(png, width, height, channels, pixels.data());
        write(name, png.str());
    }
    std::string load(const std::string& file) { return load(mouse, file); }
    // Gives what was printed while loading; an empty text means there was no complaint.
    std::string load(Mouse& target, const std::string& file)
    {
        ::testing::internal::CaptureStdout();
        target.loadCursors(file);
        return ::testing::internal::GetCapturedStdout();
    }
    // Whether the name was added: pushing it shows a cursor.
    bool known(const std::string& name) { return known(mouse, name); }
    bool known(Mouse& target, const std::string& name)
    {
        // The count is taken afresh at each call, so entries recorded by earlier pushes and pops
        // don't matter. The pop takes the pushed cursor off again and leaves the mouse ready for
        // the next question.
        const size_t shown = window.shownCursors.size();
        target.pushCursor(name);
        const bool pushed = window.shownCursors.size() > shown;
        if(pushed)
            target.popCursor(name);
        return pushed;
    }

    // Declared before the mouse, which is constructed with it and destroyed first.
    FakeWindow window;
    Mouse mouse{window};
};

TEST_F(CursorFile, LoadsEachCursorWithItsImageBesideTheFile)
{
    // One image is given relative to the cursor file and without an extension, the other by its
    // full path; both name the same PNG.
    write("cursors/cursors.vkml", "Cursors\n"
                                  "  pointer\n    image: images/arrow\n    hot-spot: 3 4\n"
                                  "  target\n    image: /cursors/images/arrow.png\n    hot-spot: 0 0\n");
    EXPECT_EQ(load("/cursors/cursors"), "");
    EXPECT_EQ(window.createdCursors, 2);
    EXPECT_TRUE(known("pointer"));
    EXPECT_TRUE(known("target"));
}

TEST_F(CursorFile, ABadEntryStopsTheFileAndKeepsTheCursorsBeforeIt)
{
    // The first three break the second entry: too few numbers, too many, no image. The last has
    // the wrong root tag, so none of its entries is read.
    struct Case
    {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Cursors\n  first\n    image: images/arrow\n    hot-spot: 1 1\n  bad\n    image: images/arrow\n    hot-spot: 3\n",
         "failed to cast node value '3' to type"},
        {"Cursors\n  first\n    image: images/arrow\n    hot-spot: 1 1\n  bad\n    image: images/arrow\n    hot-spot: 3 4 5\n",
         "failed to cast node value '3 4 5'"},
        {"Cursors\n  first\n    image: images/arrow\n    hot-spot: 1 1\n  bad\n    hot-spot: 3 4\n",
         "child node with tag 'image' not found"},
        {"Pointers\n  first\n    image: images/arrow\n    hot-spot: 1 1\n", "child node with tag 'Cursors' not found"},
    };
    for(const Case& c : cases) {
        write("cursors/cursors.vkml", c.text);
        // A new mouse for each case, or "first" from an earlier case would still be known.
        Mouse fresh{window};
        const std::string log = load(fresh, "cursors/cursors.vkml");
        EXPECT_NE(log.find("unable to load cursors file: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_FALSE(known(fresh, "bad")) << c.text;
        // Entries are added as they are read, so "first" survives the bad one after it, but not a
        // wrong root.
        EXPECT_EQ(known(fresh, "first"), c.text.starts_with("Cursors")) << c.text;
    }
    EXPECT_NE(load("cursors/missing").find("unable to load cursors file: "), std::string::npos);

    // The hot spot must be the two integers and nothing after them.
    const VKMLNodePtr node = VKMLNode::create("hot-spot");
    node->setValue("3 4");
    EXPECT_EQ(node->value<Point>(), Point(3, 4));
    // Even one trailing space makes the value invalid.
    node->setValue("3 4 ");
    EXPECT_THROW(node->value<Point>(), VKMLException);
}

TEST_F(CursorFile, ImagesThatAreMissingOrNotThirtyTwoSquareGiveNoCursor)
{
    // The good entry comes last, which shows that loading goes on after both failures.
    write("cursors/cursors.vkml", "Cursors\n"
                                  "  small\n    image: small.png\n    hot-spot: 0 0\n"
                                  "  missing\n    image: nothing.png\n    hot-spot: 0 0\n"
                                  "  pointer\n    image: images/arrow\n    hot-spot: 0 0\n");
    const std::string log = load("cursors/cursors");
    EXPECT_NE(log.find("unable to load cursor small"), std::string::npos) << log;
    EXPECT_NE(log.find("unable to load cursor missing"), std::string::npos) << log;
    EXPECT_EQ(log.find("unable to load cursors file"), std::string::npos) << log;
    EXPECT_FALSE(known("small"));
    EXPECT_FALSE(known("missing"));
    EXPECT_TRUE(known("pointer"));

    // The name has no extension and still finds arrow.png. The result is 32 * 32 * 4 = 4096 bytes
    // of 200.
    const std::optional<WindowImage> image = loadWindowImageFile("cursors/images/arrow");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size, Size(32, 32));
    EXPECT_EQ(image->bpp, 4);
    EXPECT_EQ(image->pixels, std::vector<uint8_t>(32 * 32 * 4, 200));
}

} // namespace
