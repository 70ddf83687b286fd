#pragma once

#include <framework/stdext/color.h>
#include <framework/stdext/rect.h>

#include <memory>

// The one vertex batch of the main thread: triangles of atlas pictures and
// untextured fills (texture coordinates below zero), drawn in one call.
class DrawBatch
{
public:
    static constexpr int maxVertices = 65535;
    // Room allocated: one vertex more than the items ever append.
    static constexpr int capacity = 65536;
    // Texture coordinate of untextured vertices.
    static constexpr float untextured = -10.0f;

    DrawBatch();
    DrawBatch(const DrawBatch&) = delete;
    DrawBatch& operator=(const DrawBatch&) = delete;

    // Six vertices of dest, the matching coordinates of src and six colours at
    // `count`; the caller has checked that count + 6 <= maxVertices.
    void addRect(const Rect& dest, const Rect& src, const Color& color);
    // Colours of the slots count .. count + n - 1; the caller raises count.
    void addColors(const Color& color, int n);
    bool hasRoomFor(int n) const { return count + n <= maxVertices; }
    // Releases the atlas when it is bound for drawing, then draws what the batch holds.
    void flush();

    float* vertices() { return m_vertices.get(); }
    float* texCoords() { return m_texCoords.get(); }
    float* colors() { return m_colors.get(); }

    int count = 0;
    bool atlasBound = false;

private:
    std::unique_ptr<float[]> m_vertices;
    std::unique_ptr<float[]> m_texCoords;
    std::unique_ptr<float[]> m_colors;
};

extern DrawBatch g_drawBatch;
