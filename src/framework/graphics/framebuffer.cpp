/*
 * Manages off-screen drawing targets: a frame buffer gets its texture in resize, becomes the
 * target in bind and gives way to the previous target in release. The registry holds the name
 * bound now, and also references that keep the created and scratch frame buffers alive until
 * releaseAll. Every change of binding goes through bindName, which keeps that record equal to the
 * GL state. A screenshot reads the pixels on the GL thread and leaves flipping and saving them to
 * a background task.
 */
#include "framebuffer.h"
#include "glconstants.h"
#include "glfunctions.h"
#include "graphics.h"
#include "image.h"
#include "painter.h"

#include <framework/core/asyncdispatcher.h>
#include <framework/core/eventdispatcher.h>
#include <framework/stdext/globalorder.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

struct FrameBufferRegistry
{
    // Remembered here so that the current binding can be saved without asking GL; a bind made past
    // bindName would make it wrong.
    uint32_t bound = 0;
    std::vector<FrameBufferPtr> created;
    FrameBufferPtr scratch;
};

VK_GLOBAL(FrameBuffers) FrameBufferRegistry registry;

} // namespace

FrameBuffer::FrameBuffer()
{
    internalCreate();
}

FrameBuffer::~FrameBuffer()
{
    // The GL name is deleted only while graphics are ready; a frame buffer that outlives them
    // makes no GL call.
    if(g_graphics.isReady() && m_fbo != 0) {
        g_gl.DeleteFramebuffers(1, &m_fbo);
        g_graphics.checkForError("FrameBuffer::~FrameBuffer", __FILE__, __LINE__);
    }
}

FrameBufferPtr FrameBuffer::create()
{
    FrameBufferPtr frameBuffer(new FrameBuffer);
    registry.created.push_back(frameBuffer);
    return frameBuffer;
}

void FrameBuffer::createScratch()
{
    registry.scratch = FrameBufferPtr(new FrameBuffer);
}

const FrameBufferPtr& FrameBuffer::getScratch()
{
    return registry.scratch;
}

void FrameBuffer::releaseAll()
{
    // Only the registry's references go; a frame buffer still held elsewhere lives on until its
    // last holder lets go.
    registry.created.clear();
    registry.scratch = nullptr;
}

uint32_t FrameBuffer::getBoundFrameBuffer()
{
    return registry.bound;
}

void FrameBuffer::internalCreate()
{
    m_fbo = 0;
    m_previousBinding = 0;
    g_gl.GenFramebuffers(1, &m_fbo);
    if(m_fbo == 0)
        g_logger.fatal("Unable to create framebuffer object");
    g_graphics.checkForError("FrameBuffer::internalCreate", __FILE__, __LINE__);
}

void FrameBuffer::bindName(uint32_t name)
{
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, name);
    registry.bound = name;
}

void FrameBuffer::resize(const Size& size)
{
    if(size.width() < 0 || size.height() < 0)
        g_logger.fatal(stdext::format("Invalid framebuffer size: %ix%i", size.width(), size.height()));
    // Returning early keeps the picture already drawn; any other size starts with a new texture.
    if(m_texture && m_texture->getSize() == size)
        return;

    m_texture = TexturePtr(new Texture(size, m_smooth, true));
    // The texture is updated before it is attached below, where its GL name is needed. Without a
    // painter yet, it updates itself.
    if(currentPainter)
        currentPainter->updateTexture(*m_texture);
    else
        m_texture->update();

    // Attaching needs this frame buffer bound, so the current target is noted and put back
    // afterwards; a resize does not redirect drawing.
    m_previousBinding = registry.bound;
    bindName(m_fbo);
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture->getId(), 0);
    const GLenum status = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if(status != GL_FRAMEBUFFER_COMPLETE)
        g_logger.fatal(stdext::format("Unable to setup framebuffer object - %i - %ix%i", int(status), size.width(), size.height()));
    bindName(m_previousBinding);
    g_graphics.checkForError("FrameBuffer::resize", __FILE__, __LINE__);
}

void FrameBuffer::bind()
{
    // The state is saved before the resolution changes, so release brings the old resolution back
    // too. There is one saved binding per object: different frame buffers may nest, but the same
    // one must be released before it is bound, resized or captured again.
    currentPainter->saveAndResetState();
    m_previousBinding = registry.bound;
    bindName(m_fbo);
    currentPainter->setResolution(getSize());
    g_graphics.checkForError("FrameBuffer::bind", __FILE__, __LINE__);
}

void FrameBuffer::release()
{
    bindName(m_previousBinding);
    currentPainter->restoreSavedState();
    g_graphics.checkForError("FrameBuffer::release", __FILE__, __LINE__);
}

void FrameBuffer::draw(const Rect& dest)
{
    if(!m_texture)
        return;
    currentPainter->drawTexturedRect(dest, m_texture, Rect(Point(0, 0), m_texture->getSize()));
}

void FrameBuffer::setSmooth(bool smooth)
{
    if(!m_texture || smooth == m_smooth)
        return;
    m_smooth = smooth;
    m_texture->setSmooth(smooth);
}

void FrameBuffer::doScreenshot(std::string fileName)
{
    if(!g_graphics.isGLThread()) {
        // The reference held by the event keeps the frame buffer alive until the GL thread gets to
        // it.
        const FrameBufferPtr self(this);
        graphicsDispatcher.addEvent("FrameBuffer::doScreenshot", [self, fileName] { self->doScreenshot(fileName); });
        return;
    }
    if(fileName.empty())
        fileName = "screenshot_map.png";
    if(!m_texture)
        return;
    const Size size = getSize();
    m_previousBinding = registry.bound;
    bindName(m_fbo);
    // Four bytes per pixel: 100x50 takes 20000. The shared pointer keeps them alive for the task
    // after this function has returned.
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(size.width()) * size_t(size.height()) * 4);
    g_gl.ReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
    bindName(m_previousBinding);

    g_asyncDispatcher.dispatch([size, pixels, fileName] {
        try {
            const size_t stride = size_t(size.width()) * 4;
            // GL gives the bottom row first and an image starts at the top, so rows are swapped in
            // pairs. With height 5, rows 0 and 1 change places with 4 and 3, and the middle row 2
            // stays.
            for(int y = 0; y < size.height() / 2; ++y)
                std::swap_ranges(pixels->begin() + std::ptrdiff_t(y * stride), pixels->begin() + std::ptrdiff_t((y + 1) * stride),
                                 pixels->begin() + std::ptrdiff_t((size.height() - 1 - y) * stride));
            ImagePtr image(new Image(size, 4, pixels->data()));
            image->savePng(fileName);
        } catch(const std::exception& e) {
            // A failed save is logged inside the task, since the caller has already moved on.
            g_logger.error(std::string("Can't do map screenshot: ") + e.what());
        }
    });
}
