#pragma once

#include "vertexarray.h"

// Vertex positions and texture coordinates, shared between copies and copied
// only when a shared pair is about to change.
class DrawCoords
{
public:
    DrawCoords();
    // The copy refers to the same arrays; both sides become copy-on-write.
    DrawCoords(const DrawCoords& other);
    DrawCoords& operator=(const DrawCoords& other);

    void addRect(const Rect& dest, const Rect& src);
    // The four-vertex triangle-strip form.
    void addQuad(const Rect& dest, const Rect& src);
    // Vertices only, for untextured fills.
    void addRect(const Rect& dest);
    void addVertex(float x, float y);
    // Tiles the source at its own size over the destination; the last row and column are cut.
    void addImageRects(const Rect& dest, const Rect& src);
    void detach(bool empty);
    void clear();

    const VertexArrayPtr& vertices() const { return m_vertices; }
    const VertexArrayPtr& texCoords() const { return m_texCoords; }
    int vertexCount() const { return m_vertices->vertexCount(); }
    bool isShared() const { return m_shared; }
    // Marks the arrays as seen elsewhere (the painter does before caching them).
    void setShared() const { m_shared = true; }

private:
    void copyOnWrite();

    VertexArrayPtr m_vertices;
    VertexArrayPtr m_texCoords;
    mutable bool m_shared = false;
};
