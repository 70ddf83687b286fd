#include "texture.h"

#include <framework/core/logger.h>

uint32_t Texture::nextSerial()
{
    static std::atomic<uint32_t> counter{1};
    return counter.fetch_add(1);
}

Texture::Texture(const Size& size, bool smooth, bool upsideDown) : m_serial(nextSerial()), m_size(size)
{
    m_smooth = smooth;
    m_upsideDown = upsideDown;
}

Texture::Texture(const ImagePtr& image, bool smooth) : m_serial(nextSerial())
{
    if(!image)
        g_logger.fatal("Texture can't be created with null image!");
    m_smooth = smooth;
    m_pendingImage = image;
    m_size = image->getSize();
}
