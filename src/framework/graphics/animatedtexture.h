#pragma once

#include "texture.h"

#include <cstdint>
#include <vector>

// A texture that stands for a sequence of frame textures with per-frame delays
// in milliseconds; each update shows the frame that is due, advancing at most
// one frame per call. It holds no GL object of its own.
class AnimatedTexture : public Texture
{
public:
    // Takes the images (the vector is left empty); one frame texture per image.
    AnimatedTexture(const Size& size, std::vector<ImagePtr>& images, std::vector<int>& delays);
    // The GL name shown is the current frame's, which that frame deletes.
    ~AnimatedTexture() override { m_glName = 0; }

    void replace(const ImagePtr&) override {}
    void update() override;
    void setSmooth(bool smooth) override;
    void setRepeat(bool repeat) override;
    bool buildHardwareMipmaps() override;
    bool isAnimatedTexture() const override { return true; }
    bool hasPendingUpdate() const override;

    const std::vector<TexturePtr>& getFrames() const { return m_frames; }
    uint32_t getCurrentFrame() const { return m_currentFrame; }

private:
    std::vector<TexturePtr> m_frames;
    std::vector<int> m_frameDelays;
    uint32_t m_currentFrame = 0;
    int64_t m_lastFrameTime;
};
