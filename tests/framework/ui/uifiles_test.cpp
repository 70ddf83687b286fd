/*
 * Loads styles and layouts from real files through g_ui, covering path resolution, error messages
 * and the refusal of downloaded files that no signed manifest covers. The fixture writes into a
 * temporary folder that PhysFS mounts at the root of its search path, so a file written as
 * "window.vkui" is loaded as "/window.vkui". Styles have to be imported before a layout that
 * inherits from them. The download test goes through the same loading calls twice, before and
 * after signing, and uses a Lua global to see whether script code ran.
 */
#include "uitest.h"

#include <framework/core/resourcemanager.h>

#include "support/signeddownloads.h"

#include <physfs.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

// Style and layout files in a folder mounted at the root of the resource search path.
class UIFilesTest : public UITest
{
protected:
    // The process id keeps test processes running side by side out of each other's folder. A null
    // mount point means the root of the search path.
    void SetUp() override
    {
        UITest::SetUp();
        m_dir = std::filesystem::temp_directory_path() / ("vk_ui_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(PHYSFS_mount(m_dir.c_str(), nullptr, 0));
    }
    void TearDown() override
    {
        // PhysFS is shut down before the folder it has mounted is deleted.
        PHYSFS_deinit();
        std::filesystem::remove_all(m_dir);
        UITest::TearDown();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk when this
    // returns. Folders are not created, so name has to be a plain file name.
    void write(const std::string& name, const std::string& text) { std::ofstream(m_dir / name) << text; }

    std::filesystem::path m_dir;
};

TEST_F(UIFilesTest, StylesAndLayoutsFromFiles)
{
    write("styles.vkui", "Panel < UIWidget\n  width: 10\n");
    write("window.vkui", "Window < Panel\n  height: 5\nWindow\n  id: main\n  Panel\n    id: inner\n");
    // Neither the leading slash nor the extension is given; both are filled in.
    ASSERT_TRUE(g_ui.importStyle("styles"));
    const UIWidgetPtr main = g_ui.loadUI("/window.vkui", root);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->getId(), "main");
    EXPECT_EQ(main->getStyleName(), "Window");
    // The width is inherited from Panel, which came from the other file, while Window itself is
    // declared in the layout file.
    EXPECT_EQ(main->getStyle()->valueAt<std::string>("width"), "10");
    EXPECT_EQ(childIds(main), "inner");
    EXPECT_EQ(g_ui.getStyleClass("Window"), "UIWidget");

    // With no parent given, the widget goes under g_ui's own root widget instead of the fixture's
    // root, so the test destroys it itself.
    const UIWidgetPtr shown = g_ui.displayUI("/window");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->getParent(), g_ui.getRootWidget());
    shown->destroy();
}

TEST_F(UIFilesTest, MissingFilesAreReported)
{
    bool imported = true;
    std::string log = logOf([&] { imported = g_ui.importStyle("/missing"); });
    EXPECT_FALSE(imported);
    EXPECT_NE(log.find("Failed to import UI styles from '/missing.vkui'"), std::string::npos) << log;
    log = logOf([&] { EXPECT_FALSE(g_ui.loadUI("/missing.vkui", root)); });
    EXPECT_NE(log.find("failed to load UI from '/missing.vkui'"), std::string::npos) << log;
}

TEST_F(UIFilesTest, DownloadedStylesAndLayoutsRunOnlyWhenTheSignedManifestCoversThem)
{
    // Both files leave a trace in the Lua global "ran" when their code runs: the style through its
    // & field, the layout through its setup handler.
    SignedDownloads downloads(g_resources);
    downloads.files["ui/styles.vkui"] = "Ran < UIWidget\n  &mark: rawset(_G, 'ran', (ran or '') .. 'style ')\n";
    downloads.files["ui/window.vkui"] = "Ran\n  id: dl\n  @onSetup: ran = (ran or '') .. 'layout'\n";
    const std::string refusal = std::string("': ") + SignedDownloads::refusal;

    std::string log = logOf([&] { EXPECT_FALSE(g_ui.importStyle("/downloads/ui/styles")); });
    EXPECT_NE(log.find("unable to load '/downloads/ui/styles.vkui" + refusal), std::string::npos) << log;
    EXPECT_EQ(g_ui.getStyle("Ran"), nullptr);
    // Declares a harmless Ran style, so that the layout's failure below must come from the refusal
    // and not from an undefined style.
    g_ui.importStyleFromString("Ran < UIWidget\n");
    log = logOf([&] { EXPECT_FALSE(g_ui.loadUI("/downloads/ui/window", root)); });
    EXPECT_NE(log.find("unable to load '/downloads/ui/window.vkui" + refusal), std::string::npos) << log;
    EXPECT_EQ(runLua("return ran"), "nil");

    // Signing comes after the refused attempts, so the same paths are seen in both states.
    downloads.sign({"ui/styles.vkui", "ui/window.vkui"});
    ASSERT_TRUE(g_ui.importStyle("/downloads/ui/styles"));
    const UIWidgetPtr widget = g_ui.loadUI("/downloads/ui/window", root);
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->getId(), "dl");
    // Each piece ran once, the style's field before the setup handler; a second run would have
    // made the text longer.
    EXPECT_EQ(runLua("return ran"), "style layout");
    runLua("ran = nil");
}

} // namespace
