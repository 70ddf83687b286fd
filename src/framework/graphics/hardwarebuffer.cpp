/*
 * Wraps one GL buffer name: the constructor generates it, bind makes it the current array buffer,
 * and the destructor posts its deletion.
 */
#include "hardwarebuffer.h"
#include "glconstants.h"
#include "glfunctions.h"
#include "graphics.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

HardwareBuffer::HardwareBuffer() : m_target(GL_ARRAY_BUFFER)
{
    g_gl.GenBuffers(1, &m_id);
    if(m_id == 0)
        g_logger.fatal("Unable to create hardware buffer.");
    g_graphics.checkForError("HardwareBuffer::HardwareBuffer", __FILE__, __LINE__);
}

HardwareBuffer::~HardwareBuffer()
{
    // Copied, because the event may run after this object is gone.
    const GLuint id = m_id;
    graphicsDispatcher.addEvent("HardwareBuffer::~HardwareBuffer", [id] { g_gl.DeleteBuffers(1, &id); });
}

void HardwareBuffer::bind()
{
    g_gl.BindBuffer(m_target, m_id);
}
