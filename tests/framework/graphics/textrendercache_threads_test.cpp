// The text cache between a recording thread and the drawing thread, for ThreadSanitizer.
#include "fontfixture.h"

#include <framework/graphics/textrendercache.h>

#include "framework/core/testclock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace fontfixture;

// The recording thread adds names through their reuse and crowds the shards
// with new texts while the drawing thread lays texts out, drops idle ones and
// clears the cache.
TEST(TextRenderCacheThreads, RecordingWhileTheDrawingThreadLaysOutAndDrops)
{
    TestClock clock;
    const BitmapFontPtr font = barFont();
    const Size size(100, 12);
    const std::array<std::string, 3> names{"first", "second", "third"};
    std::array<TextRenderCache::Reuse, 3> reuses;
    std::atomic<bool> recording{true};
    std::atomic<int> zeroKeys{0};

    std::thread recorder([&] {
        for(int frame = 0; frame < 400; ++frame) {
            for(size_t i = 0; i < names.size(); ++i)
                zeroKeys += TextRenderCache::add(font, names[i], size, Fw::AlignCenter, reuses[i]) == 0;
            for(int i = 0; i < 20; ++i)
                TextRenderCache::add(font, std::to_string(frame * 20 + i), size, Fw::AlignTopLeft);
        }
        recording = false;
    });
    for(int loop = 0; recording || loop < 200; ++loop) {
        for(const std::string& name : names)
            TextRenderCache::use(TextRenderCache::add(font, name, size, Fw::AlignCenter));
        clock.advanceMillis(20);
        TextRenderCache::poll();
        if(loop % 50 == 49)
            TextRenderCache::clear();
    }
    recorder.join();

    EXPECT_EQ(zeroKeys, 0);
    TextRenderCache::clear();
    for(size_t i = 0; i < names.size(); ++i) {
        const uint64_t key = TextRenderCache::add(font, names[i], size, Fw::AlignCenter, reuses[i]);
        EXPECT_TRUE(TextRenderCache::find(key)) << names[i];
    }
    TextRenderCache::clear();
}

} // namespace
