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
    // Texture coordinates from this far right of the texture atlas (in atlas
    // widths) sample the fonts atlas.
    static constexpr float fontsAtlasShift = 2.0f;

    // Where appended triangles land: positions moved by (x, y); texture
    // coordinates scaled by texScale, then moved by (texX, texY).
    struct Placement
    {
        float x = 0;
        float y = 0;
        float texScale = 1;
        float texX = 0;
        float texY = 0;
    };

    DrawBatch();
    DrawBatch(const DrawBatch&) = delete;
    DrawBatch& operator=(const DrawBatch&) = delete;

    // Six vertices of dest, the matching coordinates of src and six colours at
    // `count`; the caller has checked that count + 6 <= maxVertices.
    void addRect(const Rect& dest, const Rect& src, const Color& color);
    // n vertices of triangles and their texture coordinates, in one colour;
    // the caller has checked the room.
    void addTriangles(const float* vertices, const float* texCoords, int n, const Placement& at, const Color& color);
    // Colours of the slots count .. count + n - 1; the caller raises count.
    void addColors(const Color& color, int n);
    bool hasRoomFor(int n) const { return count + n <= maxVertices; }
    // Releases the atlas when it is bound for drawing, then draws what the batch holds.
    void flush();

    // The placement of fonts-atlas texels in the batch; false when the two
    // atlases do not map onto each other by a scale.
    static bool fontsAtlasPlacement(Placement& at);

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
