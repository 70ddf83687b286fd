/*
 * Stores vertex coordinates as a growing run of floats, appends rectangles to it and can copy the
 * run once into a GL buffer.
 */
#include "vertexarray.h"
#include "glconstants.h"
#include "glfunctions.h"

#include <algorithm>
#include <cstring>

FloatBuffer::FloatBuffer(uint32_t capacity) : m_capacity(capacity), m_data(new float[capacity]) {}

// 100 floats get room for 200, and 10 get 64. The array is sized by m_capacity, so that member
// must stay declared before m_data.
FloatBuffer::FloatBuffer(const FloatBuffer& other)
    : m_count(other.m_count), m_capacity(std::max<uint32_t>(64, 2 * other.m_count)), m_data(new float[m_capacity])
{
    std::memcpy(m_data.get(), other.m_data.get(), sizeof(float) * m_count);
}

void FloatBuffer::grow(uint32_t needed)
{
    // Starts from at least 1, because a capacity of 0 times four would never grow. A full buffer
    // of 64 goes to 256.
    uint32_t capacity = std::max<uint32_t>(m_capacity, 1);
    while(capacity < needed)
        capacity *= 4;
    std::unique_ptr<float[]> data(new float[capacity]);
    std::memcpy(data.get(), m_data.get(), sizeof(float) * m_count);
    m_data = std::move(data);
    m_capacity = capacity;
}

void VertexArray::addRect(const Rect& rect)
{
    float corners[12];
    rectTriangles(rect, corners);
    for(int i = 0; i < 12; i += 2)
        addVertex(corners[i], corners[i + 1]);
}

void VertexArray::addQuad(const Rect& rect)
{
    const float left = float(rect.left()), top = float(rect.top());
    // right() and bottom() are the last pixels inside, so a rectangle from 0 to 31 ends at 32.
    const float right = float(rect.right() + 1), bottom = float(rect.bottom() + 1);
    addVertex(left, top);
    addVertex(right, top);
    addVertex(left, bottom);
    addVertex(right, bottom);
}

void VertexArray::cache()
{
    // 48 floats are four rectangles from addRect; a shorter array can still be cached by a later
    // call, once it has grown.
    if(m_buffer.count() < cacheThreshold || m_hardwareBuffer)
        return;
    m_hardwareBuffer = std::make_unique<HardwareBuffer>();
    // BufferData fills the buffer bound at that moment, so the bind comes first.
    m_hardwareBuffer->bind();
    g_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_buffer.count()) * 4, m_buffer.data(), GL_STATIC_DRAW);
}
