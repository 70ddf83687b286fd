#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

// Turns the frame rate the main loop reaches into a detail level from 1 (full)
// to 4 (least): the slower the frames, the higher the level.
class AdaptiveRenderer
{
public:
    // Called by the main loop for every frame it draws.
    void newFrame();

    int getLevel() const { return m_level.load(std::memory_order_relaxed); }
    // 0 to 4 forces that level; any other value goes back to automatic.
    void setLevel(int level) { m_forcedLevel = level; }
    std::string getDebugInfo() const;

    // The main loop delays the next recomputation while the window is hidden.
    void setLastUpdate(int64_t millis) { m_lastUpdate = millis; }

    // Where the application's maximum frame rate is read; until set, 100.
    using MaxFpsSource = int (*)();
    static void setMaxFpsSource(MaxFpsSource source);

private:
    std::atomic<int> m_forcedLevel{-1};
    std::atomic<int> m_level{0};
    std::atomic<int64_t> m_lastUpdate{0};
    std::list<int64_t> m_frames;
    std::atomic<size_t> m_frameCount{0};
};

extern AdaptiveRenderer g_adaptiveRenderer;
