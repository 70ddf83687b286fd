/*
 * Runs a writer thread against a reader on the global map's lit points and counts, on the reader's
 * side, points that went missing and lists that were out of order.
 */
#include <client/map/map.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// The light pass writes the points on one thread while the map widget tests
// against them on another.
TEST(LitPointsThreads, WritesAndDistanceTestsRunConcurrently)
{
    std::atomic<bool> written{false};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for(int frame = 0; frame < 2000; ++frame) {
            std::vector<Point> points;
            for(int i = 0; i < 32; ++i)
                points.emplace_back((frame + i * 7) % 50, i % 5);
            points.emplace_back(500, 500); // in every frame
            g_map.setLitPoints(std::move(points));
            // Set after the list, so a reader that sees it knows (500, 500) is in whatever list is
            // current.
            written = true;
        }
        done = true;
    });
    int missed = 0;
    int unordered = 0;
    do {
        const bool seen = written;
        if(seen && !g_map.isNearLitPoint(Point(500, 510)))
            ++missed;
        const std::vector<Point> points = g_map.getLitPoints();
        // Finds a neighbouring pair that does not strictly rise by x, then y, which also catches
        // duplicates; the writer hands the points over unsorted.
        if(std::adjacent_find(points.begin(), points.end(), [](const Point& a, const Point& b) {
               return a.x > b.x || (a.x == b.x && a.y >= b.y);
           }) != points.end())
            ++unordered;
    } while(!done);
    writer.join();
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(unordered, 0);
    g_map.setLitPoints({});
}
