#pragma once

#include "hardwarebuffer.h"

#include <framework/stdext/rect.h>

#include <cstdint>
#include <cstring>
#include <memory>

// A growable run of floats; grows four-fold when full.
class FloatBuffer
{
public:
    explicit FloatBuffer(uint32_t capacity = 64);
    FloatBuffer(const FloatBuffer& other);
    FloatBuffer& operator=(const FloatBuffer&) = delete;

    void append(float v)
    {
        if(m_count + 1 > m_capacity)
            grow(m_count + 1);
        m_data[m_count++] = v;
    }
    void clear() { m_count = 0; }

    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    const float* data() const { return m_data.get(); }
    float* data() { return m_data.get(); }

private:
    void grow(uint32_t needed);

    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    std::unique_ptr<float[]> m_data;
};

// Two floats (x, y) per vertex; shared between coordinate sets by std::shared_ptr.
class VertexArray
{
public:
    VertexArray() = default;
    // The copy-on-write step: same floats, room for twice as many (at least 64).
    VertexArray(const VertexArray& other) : m_buffer(other.m_buffer) {}
    VertexArray& operator=(const VertexArray&) = delete;

    void addVertex(float x, float y)
    {
        m_buffer.append(x);
        m_buffer.append(y);
    }
    // The two triangles covering (x1, y1) to (x2 + 1, y2 + 1).
    void addRect(const Rect& rect);
    // The same area as four vertices of a triangle strip.
    void addQuad(const Rect& rect);
    void clear() { m_buffer.clear(); }

    const float* vertices() const { return m_buffer.data(); }
    float* vertices() { return m_buffer.data(); }
    uint32_t floatCount() const { return m_buffer.count(); }
    uint32_t capacity() const { return m_buffer.capacity(); }
    int vertexCount() const { return int(m_buffer.count() / 2); }

    // Main thread: moves an array of at least cacheThreshold floats into a GL
    // buffer, once; later changes to the floats do not reach the buffer.
    void cache();
    HardwareBuffer* getHardwareBuffer() const { return m_hardwareBuffer.get(); }

    static constexpr uint32_t cacheThreshold = 48;

private:
    FloatBuffer m_buffer;
    std::unique_ptr<HardwareBuffer> m_hardwareBuffer;
};

// The twelve floats of the two triangles of a rectangle, in the order addRect appends them.
inline void rectTriangles(const Rect& rect, float* out)
{
    const float left = float(rect.left()), top = float(rect.top());
    const float right = float(rect.right() + 1), bottom = float(rect.bottom() + 1);
    const float corners[12] = {left, top, right, top, left, bottom, left, bottom, right, top, right, bottom};
    std::memcpy(out, corners, sizeof(corners));
}

using VertexArrayPtr = std::shared_ptr<VertexArray>;
