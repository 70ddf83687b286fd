/*
 * Plays a sequence of frame textures by taking on the GL name and serial of the frame that is due.
 * Each update picks the frame by the clock, updates it and copies its identity, while the smooth,
 * repeat and mipmap settings go to all frames so that switching does not change them.
 */
#include "animatedtexture.h"

#include <framework/core/clock.h>

AnimatedTexture::AnimatedTexture(const Size& size, std::vector<ImagePtr>& images, std::vector<int>& delays)
    : Texture(size, false, false), m_frameDelays(delays), m_lastFrameTime(g_clock.millis())
{
    m_frames.reserve(images.size());
    for(const ImagePtr& image : images)
        m_frames.push_back(TexturePtr(new Texture(image, false)));
    images.clear();
    m_serial = 0;
}

void AnimatedTexture::update()
{
    if(m_frames.empty())
        return;
    const int64_t now = g_clock.millis();
    // A frame without a delay entry counts as 0 ms and gives way at the next update.
    const int64_t delay = m_currentFrame < m_frameDelays.size() ? m_frameDelays[m_currentFrame] : 0;
    if(now - m_lastFrameTime >= delay) {
        // Counts from now, not from the due time: a 100 ms frame replaced at 130 makes the next
        // one due 100 ms or more after 130.
        m_lastFrameTime = now;
        m_currentFrame = (m_currentFrame + 1) % m_frames.size();
    }
    const TexturePtr& frame = m_frames[m_currentFrame];
    frame->update();
    // Taken after the frame's own update, so that they match its state after it.
    m_glName = frame->getId();
    m_serial = frame->getSerial();
}

void AnimatedTexture::setSmooth(bool smooth)
{
    for(const TexturePtr& frame : m_frames)
        frame->setSmooth(smooth);
    Texture::setSmooth(smooth);
}

void AnimatedTexture::setRepeat(bool repeat)
{
    for(const TexturePtr& frame : m_frames)
        frame->setRepeat(repeat);
    Texture::setRepeat(repeat);
}

bool AnimatedTexture::buildHardwareMipmaps()
{
    for(const TexturePtr& frame : m_frames)
        frame->buildHardwareMipmaps();
    m_mipmapFilter = true;
    return true;
}

bool AnimatedTexture::hasPendingUpdate() const
{
    for(const TexturePtr& frame : m_frames)
        if(frame->hasPendingUpdate())
            return true;
    return false;
}
