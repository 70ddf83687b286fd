/*
 * Manages a GL texture whose pixels and settings may be changed before GL sees them. Constructors
 * and replace only store an image or size, and setters only mark the parameters dirty. update then
 * does the GL work: it creates and fills the texture when there is no GL name, and applies the
 * parameters when they are dirty. Old GL names are deleted through events on the graphics
 * dispatcher. The image mutex guards the handover of the pending image.
 */
#include "texture.h"
#include "glconstants.h"
#include "glfunctions.h"
#include "graphics.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/stats.h>
#include <framework/stdext/format.h>

namespace {

void postDeletion(const char* eventName, uint32_t glName)
{
    if(glName == 0)
        return;
    // Captures the name alone, so the event can run after the Texture is gone and the calling
    // thread makes no GL call. A name of 0 means nothing was ever uploaded.
    graphicsDispatcher.addEvent(eventName, [glName] { g_gl.DeleteTextures(1, &glName); });
}

GLenum pixelFormat(int channels)
{
    switch(channels) {
        case 1: return GL_LUMINANCE;
        case 2: return GL_LUMINANCE_ALPHA;
        case 3: return GL_RGB;
        case 4: return GL_RGBA;
        default: return 0;
    }
}

} // namespace

uint32_t Texture::nextSerial()
{
    // Starts at 1 and is atomic, so textures created on different threads get different serials.
    // replace takes a new one, which tells the new content from the old.
    static std::atomic<uint32_t> counter{1};
    return counter.fetch_add(1);
}

// Without an image, the first update allocates RGBA storage of this size with undefined content.
Texture::Texture(const Size& size, bool smooth, bool upsideDown) : m_serial(nextSerial())
{
    ++g_stats.createdTextures;
    checkSize(size);
    m_size = size;
    m_smooth = smooth;
    m_upsideDown = upsideDown;
    setupMatrix();
}

Texture::Texture(const ImagePtr& image, bool smooth) : m_serial(nextSerial())
{
    ++g_stats.createdTextures;
    if(!image)
        g_logger.fatal("Texture can't be created with null image!");
    checkSize(image->getSize());
    m_smooth = smooth;
    m_pendingImage = image;
    m_size = image->getSize();
    setupMatrix();
}

Texture::~Texture()
{
    ++g_stats.destroyedTextures;
    postDeletion("Texture::~Texture", m_glName);
}

bool Texture::fitsMaxTextureSize(const Size& size)
{
    const int maximum = g_graphics.getMaxTextureSize();
    return size.width() <= maximum && size.height() <= maximum;
}

void Texture::checkSize(const Size& size)
{
    if(!fitsMaxTextureSize(size)) {
        const int maximum = g_graphics.getMaxTextureSize();
        g_logger.fatal(stdext::format("Tried to create texture with size %ix%i while maximum texture size is %ix%i", size.width(),
                                      size.height(), maximum, maximum));
    }
}

// Null once update has taken the image for upload, and for textures created from a size alone.
ImagePtr Texture::getPendingImage() const
{
    std::lock_guard lock(m_imageMutex);
    return m_pendingImage;
}

void Texture::replace(const ImagePtr& image)
{
    if(!image)
        g_logger.fatal("Texture can't be replaced with null image!");
    checkSize(image->getSize());
    m_serial = nextSerial();
    {
        std::lock_guard lock(m_imageMutex);
        m_pendingImage = image;
        m_size = image->getSize();
        // Setting the name to 0 sends the next update down the upload path, while the old GL
        // texture is queued for deletion.
        postDeletion("Texture::replace", m_glName.exchange(0));
    }
    m_parametersDirty = true;
}

void Texture::update()
{
    if(m_glName == 0) {
        ImagePtr image;
        {
            std::lock_guard lock(m_imageMutex);
            // Taken out under the lock but uploaded without it, so replace and getPendingImage
            // don't wait for GL.
            image = std::move(m_pendingImage);
            m_pendingImage = nullptr;
        }
        GLuint name = 0;
        g_gl.GenTextures(1, &name);
        g_gl.BindTexture(GL_TEXTURE_2D, name);
        if(image) {
            checkSize(image->getSize());
            uploadPixels(0, image->getSize(), image->getPixelData(), image->getBpp());
            // Level 0 is already uploaded. Further levels follow only when mipmaps were requested,
            // until nextMipmap reports that there are no more.
            for(int level = 1; m_mipmapsRequested && image->nextMipmap(); ++level)
                uploadPixels(level, image->getSize(), image->getPixelData(), image->getBpp());
        } else {
            g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_size.width(), m_size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        m_glName = name;
        // A new GL texture starts with GL's default filters and wrapping, so ours must be applied
        // even if no setter was called.
        m_parametersDirty = true;
        g_graphics.checkForError("Texture::update", __FILE__, __LINE__);
    }

    // The flag is cleared before the settings are read, so a setter running meanwhile marks it
    // again and the next update picks up the change.
    if(!m_parametersDirty.exchange(false))
        return;
    g_gl.BindTexture(GL_TEXTURE_2D, m_glName);
    const GLint wrap = m_repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    if(m_smooth)
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_mipmapFilter ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    else
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_mipmapFilter ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    // Magnification never uses mipmaps, so GL accepts only these two filters here.
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_smooth ? GL_LINEAR : GL_NEAREST);
    // Rebuilt here because setUpsideDown only marks the parameters dirty.
    setupMatrix();
    g_graphics.checkForError("Texture::update", __FILE__, __LINE__);
}

void Texture::uploadPixels(int level, const Size& size, const uint8_t* pixels, int channels)
{
    const GLenum format = pixelFormat(channels);
    // Desktop GL converts to RGBA storage; OpenGL ES stores the pixels as given.
    const GLint internalFormat = g_graphics.isOpenGLES() ? GLint(format) : GL_RGBA;
    // GL expects each row to start on a multiple of 4 bytes by default. Three channels at width 5
    // make tightly packed rows of 15 bytes, which would be read skewed; width 4 makes 12 and needs
    // no change. The default is restored afterwards for other uploads.
    const bool unaligned = (channels * size.width()) % 4 != 0;
    if(unaligned)
        g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl.TexImage2D(GL_TEXTURE_2D, level, internalFormat, size.width(), size.height(), 0, format, GL_UNSIGNED_BYTE, pixels);
    if(unaligned)
        g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void Texture::setupMatrix()
{
    const float w = float(m_size.width()), h = float(m_size.height());
    // Maps pixels to the range 0 to 1, flipping y when upside down. At a height of 32, y = 8 gives
    // 0.25, or 1 - 0.25 = 0.75 when flipped.
    const float s = m_upsideDown ? -1.0f : 1.0f, t = m_upsideDown ? 1.0f : 0.0f;
    m_matrix = Matrix3({1.0f / w, 0.0f, 0.0f, 0.0f, s / h, 0.0f, 0.0f, t, 1.0f});
}

void Texture::setUpsideDown(bool upsideDown)
{
    // Setting the value it already has costs no GL work. The exchange stores and compares in one
    // step, so a change made by another thread in between is not missed.
    if(m_upsideDown.exchange(upsideDown) != upsideDown)
        m_parametersDirty = true;
}

void Texture::setSmooth(bool smooth)
{
    if(m_smooth.exchange(smooth) != smooth)
        m_parametersDirty = true;
}

void Texture::setRepeat(bool repeat)
{
    if(m_repeat.exchange(repeat) != repeat)
        m_parametersDirty = true;
}

bool Texture::buildHardwareMipmaps()
{
    // Read only while update uploads an image, so the request has to come before that upload.
    m_mipmapsRequested = true;
    return true;
}
