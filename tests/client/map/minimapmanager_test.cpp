// The minimap manager: which minimaps exist, which one is shown, what it forwards.
#include "client/support/vkmmwriter.h"
#include "minimaptest.h"

#include <client/map/map.h>
#include <client/map/minimapmanager.h>
#include <framework/core/asyncdispatcher.h>
#include <framework/core/config.h>
#include <framework/core/configmanager.h>
#include <framework/core/encryption.h>
#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <memory>
#include <utility>

namespace {

// The default record, with flags 0, colour 255 and speed 10. Before init() and after clean(),
// squares have to answer with exactly this.
const MinimapTile Unseen{0, 255, 10};

class MinimapManagerTest : public MinimapFilesTest
{
protected:
    // Once for the suite, not per test: the HD images and the path searches are handled away from
    // the test thread.
    static void SetUpTestSuite() { g_asyncDispatcher.init(); }
    static void TearDownTestSuite() { g_asyncDispatcher.terminate(); }

    void SetUp() override
    {
        // The base fixture comes first, as the files need its write directory. The settings start
        // empty, so "hd-minimap" is absent unless a test sets it.
        MinimapFilesTest::SetUp();
        g_configs.setSettings(stdext::make_shared_object<Config>());
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp(): the manager ends while the settings, the decoder
        // and the files it may use are still there.
        manager.terminate();
        g_configs.setSettings(nullptr);
        MinimapFilesTest::TearDown();
    }

    void container(const std::string& name, int x)
    {
        // The x goes into the image's name, so container("b.cwm", 2) packs 2_1_7.png. Different x
        // values let a test tell which container an image came from.
        write("data/minimap/" + name, sprwriter::container(8, {{std::to_string(x) + "_1_7.png", minimapImage(8, {1, 2, 3, 255})}}));
    }
    // Until the HD load has ended (loaded, or given up after a few seconds).
    void waitForLoad()
    {
        // 500 rounds of 10 ms, so about 5 seconds. Running out fails nothing here; callers have to
        // check isLoaded() themselves.
        for(int i = 0; i < 500 && !manager.isLoaded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    MinimapManager manager;
};

TEST_F(MinimapManagerTest, BeforeInitNothingAnswersButTheDefault)
{
    EXPECT_EQ(manager.getCurrent(), nullptr);
    // getTile() is dereferenced without a check, so even without a minimap it has to point at a
    // record.
    EXPECT_EQ(*manager.getTile(Position(1, 2, 7)), Unseen);
    EXPECT_EQ(manager.copyTile(Position(1, 2, 7)), Unseen);
    manager.updateTile(Position(1, 2, 7), nullptr);
    manager.clean();
    EXPECT_FALSE(manager.loadVkmm("/x.vkmm"));
    manager.saveVkmm("/x.vkmm");
    EXPECT_FALSE(exists("x.vkmm"));
    // Nothing to load counts as loaded, at 100 percent, so that whoever waits for the load does
    // not wait forever.
    EXPECT_TRUE(manager.isLoaded());
    EXPECT_EQ(manager.getLoadingProgressPercent(), 100);
    EXPECT_FALSE(manager.isHdMod());
}

TEST_F(MinimapManagerTest, WithoutAContainerOnlyTheCasualMinimap)
{
    // The folder exists and holds a file, yet no container: the folder alone must not bring up an
    // HD minimap.
    write("data/minimap/readme.txt", "no container");
    manager.init();
    ASSERT_TRUE(manager.getCasual());
    EXPECT_FALSE(manager.getHd());
    EXPECT_EQ(manager.getCurrent(), manager.getCasual());
    EXPECT_FALSE(manager.isHdMod());
    EXPECT_TRUE(manager.isLoaded());
    EXPECT_EQ(manager.getLoadingProgressPercent(), 100);
    manager.toggleMinimapKind();
    EXPECT_EQ(manager.getCurrent(), manager.getCasual()) << "no HD minimap to toggle to";

    // A null tile still leaves a record: the no-tile flag, colour 255, speed 1. That differs from
    // Unseen in flags and speed.
    manager.updateTile(Position(70, 80, 7), nullptr);
    EXPECT_EQ(*manager.getTile(Position(70, 80, 7)), (MinimapTile{MinimapFlagNoTile, 255, 1}));
    EXPECT_EQ(manager.copyTile(Position(70, 80, 7)), (MinimapTile{MinimapFlagNoTile, 255, 1}));
    manager.saveVkmm("/m.vkmm");
    // Cleaned between saving and loading, so that the record found at the end can only have come
    // from the file.
    manager.clean();
    EXPECT_EQ(manager.copyTile(Position(70, 80, 7)), Unseen);
    EXPECT_TRUE(manager.loadVkmm("/m.vkmm"));
    EXPECT_EQ(manager.copyTile(Position(70, 80, 7)), (MinimapTile{MinimapFlagNoTile, 255, 1}));
}

TEST_F(MinimapManagerTest, AnEncipheredContainerAloneMakesTheHdMinimapCurrent)
{
    std::string bytes = sprwriter::container(8, {{"3_4_7.png", minimapImage(8, {1, 2, 3, 255})}});
    ASSERT_TRUE(DataEncryption::encryptBuffer(bytes, 0));
    write("data/minimap/minimap.cwm.enc", bytes);
    manager.init();
    ASSERT_TRUE(manager.getHd());
    // Checked before waitForLoad(): the HD minimap is current from init() on, not only once its
    // images are in.
    EXPECT_EQ(manager.getCurrent(), manager.getHd());
    EXPECT_TRUE(manager.isHdMod());
    waitForLoad();
    ASSERT_TRUE(manager.isLoaded());
    EXPECT_EQ(manager.getLoadingProgressPercent(), 100);
    EXPECT_TRUE(MinimapHDAccess::hasImage(*manager.getHd(), 3, 4, 7));

    manager.toggleMinimapKind();
    EXPECT_EQ(manager.getCurrent(), manager.getCasual());
    EXPECT_FALSE(manager.isHdMod());
    manager.toggleMinimapKind();
    EXPECT_EQ(manager.getCurrent(), manager.getHd());
}

TEST_F(MinimapManagerTest, OneHdMinimapReadsEveryContainer)
{
    container("a.cwm", 1);
    container("b.cwm", 2);
    // One block at (0, 0) on floor 7, for the casual minimap to read.
    write("m.vkmm", vkmmwriter::file({{0, 0, 7, vkmmwriter::records({1, 4, 15})}}));
    manager.init();
    waitForLoad();
    ASSERT_TRUE(manager.isLoaded());
    const MinimapHD& hd = *manager.getHd();
    EXPECT_TRUE(MinimapHDAccess::hasImage(hd, 1, 1, 7));
    EXPECT_TRUE(MinimapHDAccess::hasImage(hd, 2, 1, 7));

    // The casual result decides the answer; both minimaps hear of square changes.
    EXPECT_TRUE(manager.loadVkmm("/m.vkmm"));
    EXPECT_FALSE(manager.loadVkmm("/missing.vkmm"));
    manager.updateTile(Position(5, 5, 6), nullptr);
    // Asked of the HD minimap itself, since the manager's own answer would not show that both were
    // told.
    EXPECT_EQ(manager.getHd()->copyTile(Position(5, 5, 6)), (MinimapTile{MinimapFlagNoTile, 255, 1}));
    EXPECT_EQ(*manager.getTile(Position(0, 0, 7)), (MinimapTile{1, 4, 15}));
}

TEST_F(MinimapManagerTest, TheSettingChoosesTheShownMinimap)
{
    container("minimap.cwm", 1);
    // A null value leaves the setting out. Absent and empty both count as on; "false" and "0" turn
    // the HD minimap off.
    const std::pair<const char*, bool> cases[] = {{nullptr, true}, {"", true}, {"true", true}, {"1", true},
                                                  {"false", false}, {"0", false}};
    for(const auto& [value, hd] : cases) {
        const ConfigPtr settings = stdext::make_shared_object<Config>();
        if(value)
            settings->setValue("hd-minimap", value);
        g_configs.setSettings(settings);
        // init() runs again for each case without terminate() between, so it has to replace the
        // minimaps of the case before.
        manager.init();
        ASSERT_TRUE(manager.getHd()) << (value ? value : "absent");
        EXPECT_EQ(manager.isHdMod(), hd) << (value ? value : "absent");
        EXPECT_EQ(manager.getCurrent(), hd ? static_cast<Minimap*>(manager.getHd()) : manager.getCasual());
        waitForLoad();
        EXPECT_TRUE(manager.isLoaded()) << "loaded for the toggle either way";
    }
}

TEST_F(MinimapManagerTest, PathSearchesAreAnsweredWhileTheImagesLoad)
{
    container("minimap.cwm", 1);
    // The load stops at its first file until the test lets it go on; the gate
    // is shared, so that a load outliving the test finds it still there.
    struct Gate
    {
        std::promise<void> reading, resume;
        std::shared_future<void> resumed = resume.get_future().share();
        // Set by the first read off the test thread; exchange() lets exactly one read stop, and
        // later ones pass.
        std::atomic<bool> held{false};
        bool released = false;
        // Called by the test and again by releaseAtEnd. A promise throws when set twice, so only
        // the first call acts; setting held as well lets a load that has not reached the gate yet
        // run through.
        void release()
        {
            if(!std::exchange(released, true)) {
                held = true;
                resume.set_value();
            }
        }
    };
    const auto gate = std::make_shared<Gate>();
    const std::thread::id testThread = std::this_thread::get_id();
    m_decoder->seen = [gate, testThread] {
        // Reads on the test thread pass: stopping one inside init() would block the only thread
        // that can release the gate.
        if(std::this_thread::get_id() != testThread && !gate->held.exchange(true)) {
            gate->reading.set_value();
            gate->resumed.wait();
        }
    };
    // Deletes nothing, the shared pointer owns the gate. It releases the load on every way out,
    // including a failed ASSERT, which returns early.
    const std::unique_ptr<Gate, void (*)(Gate*)> releaseAtEnd(gate.get(), [](Gate* g) { g->release(); });
    manager.init();
    ASSERT_EQ(gate->reading.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the load never began";

    // Shared with the callback, which may still run after the test has returned.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    g_map.findPathAsync(Position(100, 100, 7), Position(101, 100, 7), [answered](const PathFindResultPtr&) { *answered = true; });
    // Bounded only so that a blocked search fails the test instead of hanging it.
    for(int i = 0; i < 3000 && !*answered; ++i) {
        // The answer arrives through the dispatcher, so it is seen only if this thread polls.
        g_dispatcher.poll();
        if(!*answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(*answered) << "the search waited for the minimap load";
    // Still loading, which shows that the search was answered with the gate closed.
    EXPECT_FALSE(manager.isLoaded());

    gate->release();
    waitForLoad();
    EXPECT_TRUE(manager.isLoaded());
    // If the search was late, its callback is run here instead of being left queued for a later
    // test.
    while(!*answered)
        g_dispatcher.poll();
}

} // namespace
