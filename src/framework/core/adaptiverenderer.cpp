/*
 * Counts the frames of the last five seconds and, no more than once per call and normally once per
 * such window, moves the detail level by at most one step. A forced level bypasses this and is
 * stored directly.
 */
#include "adaptiverenderer.h"
#include "clock.h"

#include <algorithm>

namespace {

constexpr int64_t window = 5000;

int defaultMaxFps() { return 100; }
std::atomic<AdaptiveRenderer::MaxFpsSource> maxFpsSource{&defaultMaxFps};

bool isLevel(int level) { return level >= 0 && level <= 4; }

} // namespace

void AdaptiveRenderer::setMaxFpsSource(MaxFpsSource source)
{
    maxFpsSource = source ? source : &defaultMaxFps;
}

void AdaptiveRenderer::newFrame()
{
    const int64_t now = g_clock.realMillis();
    m_frames.push_back(now);
    while(m_frames.front() + window < now)
        m_frames.pop_front();
    m_frameCount = m_frames.size();

    const int forced = m_forcedLevel;
    if(isLevel(forced)) {
        m_level = forced;
        return;
    }
    if(m_lastUpdate + window > now)
        return;

    m_lastUpdate = g_clock.realMillis();
    // Level 0 can be the start value or a forced one; automatic steps begin at 1.
    int level = std::max(m_level.load(), 1);

    int target = maxFpsSource.load()();
    if(target < 10)
        target = 100;
    target = std::clamp(target, 10, 100);
    if(level >= 2)
        target = std::min(target, 60);

    // At level 2 with a target of 60, under 204 frames raises the level and over 258 lowers it;
    // the gap between them keeps it from swinging.
    const float frames = static_cast<float>(m_frames.size());
    if(frames < (4 - level * 0.3f) * target && level != 4)
        ++level;
    if(frames > (4.5f - level * 0.1f) * target && level > 1)
        --level;
    m_level = level;
}

std::string AdaptiveRenderer::getDebugInfo() const
{
    return "Frames: " + std::to_string(m_frameCount.load()) + "|" + std::to_string(getLevel()) + "|" +
           std::to_string(m_forcedLevel.load());
}
