#pragma once

#include "texture.h"

#include <framework/stdext/rect.h>
#include <framework/stdext/shared_object.h>
#include <framework/stdext/size.h>

#include <cstdint>
#include <string>

class FrameBuffer;
using FrameBufferPtr = stdext::shared_object_ptr<FrameBuffer>;

// An off-screen GL frame buffer whose colour attachment is a texture.
// Binds and releases nest: each remembers the binding it replaced.
// GL thread only, except doScreenshot.
class FrameBuffer : public stdext::shared_object
{
public:
    FrameBuffer();
    ~FrameBuffer() override;

    // A new frame buffer, kept alive until graphics terminate.
    static FrameBufferPtr create();
    // The shared scratch frame buffer of the shader-drawn items.
    static void createScratch();
    static const FrameBufferPtr& getScratch();
    // Drops every frame buffer made by create and the scratch one.
    static void releaseAll();
    // The frame buffer name bound now, 0 for the window.
    static uint32_t getBoundFrameBuffer();

    // A colour texture of this size; the same size keeps the contents.
    void resize(const Size& size);
    void bind();
    void release();
    void draw(const Rect& dest);
    void setSmooth(bool smooth);
    // Saves the pixels as a PNG file in the write directory (an empty name
    // means "screenshot_map.png"); from another thread it moves to the GL thread.
    void doScreenshot(std::string fileName);

    const TexturePtr& getTexture() const { return m_texture; }
    Size getSize() const { return m_texture ? m_texture->getSize() : Size(); }
    bool isSmooth() const { return m_smooth; }
    uint32_t getId() const { return m_fbo; }

private:
    void internalCreate();
    void bindName(uint32_t name);

    TexturePtr m_texture;
    uint32_t m_fbo = 0;
    uint32_t m_previousBinding = 0;
    bool m_smooth = true;
};
