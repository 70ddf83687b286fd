// The minimaps across threads, for ThreadSanitizer: the path search's copies
// against the processing thread's changes, and the HD load against draws.
#include "client/support/vkmmwriter.h"
#include "minimaptest.h"

#include <client/map/minimapcasual.h>
#include <client/map/minimaphd.h>
#include <framework/graphics/drawqueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using MinimapThreadsTest = MinimapFilesTest;

TEST_F(MinimapThreadsTest, CopiesBesideUpdatesLoadsAndCleans)
{
    // The two blocks lie at x 0 and x 640 and differ in colour, 4 against 5, so both ends of the
    // searched row 0..699 can meet a loaded record.
    write("m.vkmm", vkmmwriter::file({{0, 0, 7, vkmmwriter::records({1, 4, 15})}, {640, 0, 7, vkmmwriter::records({1, 5, 15})}}));
    MinimapCasual minimap;
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::thread search([&] {
        while(!done) {
            for(int x = 0; x < 700; x += 7) {
                // The search takes a copy, not a pointer, because the other thread may drop the
                // block in a clean at any moment.
                const MinimapTile tile = minimap.copyTile(Position(x, 3, 7));
                // Every record is whole: the default, a loaded one or an updated one.
                if(tile.flags != 0)
                    ++seen;
                // A mix of two writes, such as flags 1 with colour 255, matches none of these four
                // records and fails.
                EXPECT_TRUE(tile == (MinimapTile{}) || tile == (MinimapTile{1, 4, 15}) || tile == (MinimapTile{1, 5, 15}) ||
                            tile == (MinimapTile{MinimapFlagNoTile, 255, 1}));
            }
        }
    });
    // The search thread may start late, so after 20 rounds the loop goes on until it has seen a
    // written record, with an upper bound so that a failure still ends.
    for(int round = 0; round < 20 || (seen == 0 && round < 100000); ++round) {
        for(int x = 0; x < 700; x += 3)
            minimap.updateTile(Position(x, 3, 7), nullptr);
        EXPECT_TRUE(minimap.loadVkmm("/m.vkmm"));
        minimap.clean();
    }
    // The flag must be set before the join, since the search loops until it reads it.
    done = true;
    search.join();
    EXPECT_GT(seen.load(), 0);
}

TEST_F(MinimapThreadsTest, LoaderBesideDrawsAndClamps)
{
    // Images of 8 pixels cover one square each, so columns 0..19 of row 3 make (19, 3) the last
    // corner a position can be clamped to.
    for(const char* name : {"a.cwm", "b.cwm", "c.cwm", "d.cwm"}) {
        std::vector<std::pair<std::string, std::string>> entries;
        for(int x = 0; x < 20; ++x)
            entries.emplace_back(std::to_string(x) + "_3_7.png", minimapImage(8, {uint8_t(x), 0, 0, 255}));
        write(std::string("data/minimap/") + name, sprwriter::container(8, entries));
    }
    MinimapHD hd;
    std::thread loader([&] { EXPECT_TRUE(hd.loadImages("/data/minimap/minimap.cwm")); });
    currentDrawQueue = std::make_shared<DrawQueue>();
    const Rect screen(0, 0, 100, 100);
    int lastProgress = 0;
    while(!hd.isLoaded()) {
        const Position clamped = hd.clampPosition(Position(500, 500, 7));
        // The load can end between the loop's check and this call, so the unclamped and the
        // clamped answer are both right.
        EXPECT_TRUE(clamped == Position(500, 500, 7) || clamped == Position(19, 3, 7));
        hd.draw(screen, Position(100, 100, 7), 1.0f, Color::white, "");
        hd.getTilePosition(Point(5, 5), screen, Position(100, 100, 7), 1.0f);
        hd.getTileRect(Position(101, 100, 7), screen, Position(100, 100, 7), 1.0f);
        hd.updateTile(Position(100, 100, 7), nullptr);
        const int progress = hd.getProgress();
        EXPECT_GE(progress, lastProgress);
        lastProgress = progress;
    }
    loader.join();
    EXPECT_EQ(hd.clampPosition(Position(500, 500, 7)), Position(19, 3, 7));
    EXPECT_TRUE(currentDrawQueue->items.empty()) << "no frame buffers were made";
    currentDrawQueue.reset();
}

TEST_F(MinimapThreadsTest, TerminateWaitsForTheLoad)
{
    for(int i = 0; i < 6; ++i) {
        std::vector<std::pair<std::string, std::string>> entries;
        for(int x = 0; x < 50; ++x)
            entries.emplace_back(std::to_string(x) + "_1_7.png", minimapImage(8, {1, 2, 3, 255}));
        write("data/minimap/" + std::to_string(i) + ".cwm", sprwriter::container(8, entries));
    }
    MinimapHD hd;
    // The result is not checked, as it depends on how far the load got before the stop.
    std::thread loader([&] { hd.loadImages("/data/minimap/minimap.cwm"); });
    std::this_thread::yield();
    hd.terminate();
    // Nothing reads through the resource manager any more.
    EXPECT_FALSE(hd.isLoaded());
    EXPECT_EQ(hd.getProgress(), 0);
    loader.join();
    // Asked again after the join, because a loader that was still running could otherwise have
    // marked the images as loaded after the stop.
    EXPECT_FALSE(hd.isLoaded()) << "stopped before it could end";
}

} // namespace
