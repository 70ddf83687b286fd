#pragma once

#include "image.h"

#include <framework/stdext/shared_object.h>
#include <framework/stdext/size.h>

#include <atomic>
#include <cstdint>

class Texture;
using TexturePtr = stdext::shared_object_ptr<Texture>;

// A picture for drawing and its options. Construction never touches GL: the
// pixels wait in the pending image until the GL thread uploads them.
class Texture : public stdext::shared_object
{
public:
    Texture(const Size& size, bool smooth = false, bool upsideDown = false);
    explicit Texture(const ImagePtr& image, bool smooth = false);
    ~Texture() override = default;

    virtual bool isAnimatedTexture() const { return false; }

    uint32_t getId() const { return m_glName; }
    uint32_t getSerial() const { return m_serial; }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    bool isSmooth() const { return m_smooth; }
    bool isUpsideDown() const { return m_upsideDown; }
    bool isRepeat() const { return m_repeat; }
    bool isAtlasCacheable() const { return m_atlasCacheable; }
    void setAtlasCacheable(bool cacheable) { m_atlasCacheable = cacheable; }
    const ImagePtr& getPendingImage() const { return m_pendingImage; }

protected:
    static uint32_t nextSerial();

    uint32_t m_glName = 0;
    uint32_t m_serial;
    Size m_size{-1, -1};
    std::atomic<bool> m_smooth{false};
    std::atomic<bool> m_upsideDown{false};
    std::atomic<bool> m_repeat{false};
    std::atomic<bool> m_parametersDirty{true};
    std::atomic<bool> m_atlasCacheable{true};
    ImagePtr m_pendingImage;
};
