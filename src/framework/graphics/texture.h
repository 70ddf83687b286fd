#pragma once

#include "image.h"
#include "matrix.h"

#include <framework/stdext/point.h>
#include <framework/stdext/shared_object.h>
#include <framework/stdext/size.h>

#include <atomic>
#include <cstdint>
#include <mutex>

class Texture;
using TexturePtr = stdext::shared_object_ptr<Texture>;

// A GL 2D texture and its options. Construction, the option setters and
// `replace` may run on any thread and never touch GL: the pixels wait in the
// pending image until the GL thread's `update` uploads them. The GL object is
// deleted through the graphics dispatcher, so the last owner may be anywhere.
class Texture : public stdext::shared_object
{
public:
    // Empty storage of the given size, allocated at the first update.
    Texture(const Size& size, bool smooth = false, bool upsideDown = false);
    explicit Texture(const ImagePtr& image, bool smooth = false);
    ~Texture() override;

    // New pixels (and a new serial); uploaded into a new GL object at the next update.
    virtual void replace(const ImagePtr& image);
    // GL thread only: uploads pending pixels and applies changed options.
    virtual void update();
    virtual void setUpsideDown(bool upsideDown);
    virtual void setSmooth(bool smooth);
    virtual void setRepeat(bool repeat);
    // The next upload sends the whole mipmap chain.
    virtual bool buildHardwareMipmaps();
    virtual bool isAnimatedTexture() const { return false; }

    uint32_t getId() const { return m_glName; }
    uint32_t getSerial() const { return m_serial; }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    // Maps texel coordinates to 0..1 (flipped vertically when upside down).
    const Matrix3& getMatrix() const { return m_matrix; }
    bool isSmooth() const { return m_smooth; }
    bool isUpsideDown() const { return m_upsideDown; }
    bool isRepeat() const { return m_repeat; }
    bool isAtlasCacheable() const { return m_atlasCacheable; }
    void setAtlasCacheable(bool cacheable) { m_atlasCacheable = cacheable; }
    ImagePtr getPendingImage() const;

    // Main thread: the texture atlas's place of these pixels as last found,
    // good while the atlas generation and the serial are the ones kept.
    struct AtlasPlace
    {
        uint32_t generation = 0;
        uint32_t serial = 0;
        Point at;
    };
    AtlasPlace& atlasPlace() { return m_atlasPlace; }
    // Whether the next update may make GL calls (and so bind this texture).
    virtual bool hasPendingUpdate() const { return m_glName == 0 || m_parametersDirty; }

    // Fatal when a side exceeds the maximum texture size.
    static void checkSize(const Size& size);
    static bool fitsMaxTextureSize(const Size& size);

protected:
    static uint32_t nextSerial();
    void setupMatrix();
    // Uploads one mip level of the bound texture.
    void uploadPixels(int level, const Size& size, const uint8_t* pixels, int channels);

    std::atomic<uint32_t> m_glName{0};
    std::atomic<uint32_t> m_serial;
    Size m_size{-1, -1};
    Matrix3 m_matrix;
    bool m_mipmapFilter = false;
    std::atomic<bool> m_smooth{false};
    std::atomic<bool> m_upsideDown{false};
    std::atomic<bool> m_repeat{false};
    std::atomic<bool> m_mipmapsRequested{false};
    std::atomic<bool> m_parametersDirty{true};
    std::atomic<bool> m_atlasCacheable{true};
    // Guards the hand-over of the pending image between `replace` and `update`.
    mutable std::mutex m_imageMutex;
    ImagePtr m_pendingImage;
    AtlasPlace m_atlasPlace;
};
