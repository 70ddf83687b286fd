/*
 * Builds the position and texture coordinate arrays of a shape and lets copies share them cheaply.
 * Copying passes on the two pointers and marks both sides as shared; each method that adds
 * geometry calls copyOnWrite() before it touches an array. A recorded copy therefore keeps its
 * shape while the source goes on changing.
 */
#include "drawcoords.h"

#include <algorithm>

DrawCoords::DrawCoords() : m_vertices(std::make_shared<VertexArray>()), m_texCoords(std::make_shared<VertexArray>()) {}

DrawCoords::DrawCoords(const DrawCoords& other) : m_vertices(other.m_vertices), m_texCoords(other.m_texCoords), m_shared(true)
{
    // The source needs the mark too, or its next change would show through in the copy. The flag
    // is mutable so that a const source can take it.
    other.m_shared = true;
}

DrawCoords& DrawCoords::operator=(const DrawCoords& other)
{
    // Without this test a self-assignment would mark the arrays as shared and cost a needless copy
    // at the next change.
    if(this != &other) {
        m_vertices = other.m_vertices;
        m_texCoords = other.m_texCoords;
        m_shared = other.m_shared = true;
    }
    return *this;
}

void DrawCoords::copyOnWrite()
{
    if(!m_shared)
        return;
    // Only this side's flag is cleared. The other holders keep theirs and copy once at their own
    // next change, even if they are by then the last owner.
    m_shared = false;
    m_vertices = std::make_shared<VertexArray>(*m_vertices);
    m_texCoords = std::make_shared<VertexArray>(*m_texCoords);
}

void DrawCoords::addRect(const Rect& dest, const Rect& src)
{
    copyOnWrite();
    m_vertices->addRect(dest);
    m_texCoords->addRect(src);
}

void DrawCoords::addQuad(const Rect& dest, const Rect& src)
{
    copyOnWrite();
    m_vertices->addQuad(dest);
    m_texCoords->addQuad(src);
}

void DrawCoords::addRect(const Rect& dest)
{
    copyOnWrite();
    m_vertices->addRect(dest);
}

void DrawCoords::addVertex(float x, float y)
{
    copyOnWrite();
    m_vertices->addVertex(x, y);
}

void DrawCoords::addImageRects(const Rect& dest, const Rect& src)
{
    // Leaving before copyOnWrite() keeps shared arrays shared when nothing is added. The loops
    // below also advance by the source's size, so an invalid source must not reach them.
    if(!dest.isValid() || !src.isValid())
        return;
    copyOnWrite();
    const int W = dest.width(), H = dest.height(), w = src.width(), h = src.height();
    auto add = [](VertexArray& array, float x1, float y1, float x2, float y2) {
        array.addVertex(x1, y1);
        array.addVertex(x2, y1);
        array.addVertex(x1, y2);
        array.addVertex(x1, y2);
        array.addVertex(x2, y1);
        array.addVertex(x2, y2);
    };
    // A destination 70 wide with a source 32 wide gives columns 0-32, 32-64 and 64-70; the last
    // one takes just 6 texels of the source, so the picture is cut and not squeezed.
    for(int y = 0; y < H; y += h) {
        const int bottom = std::min(H, y + h);
        for(int x = 0; x < W; x += w) {
            const int right = std::min(W, x + w);
            add(*m_vertices, float(dest.left() + x), float(dest.top() + y), float(dest.left() + right), float(dest.top() + bottom));
            add(*m_texCoords, float(src.left()), float(src.top()), float(src.left() + right - x), float(src.top() + bottom - y));
        }
    }
}

// Gives this object arrays of its own whether or not it was marked as shared: new empty ones, or
// copies of the present contents.
void DrawCoords::detach(bool empty)
{
    m_shared = false;
    m_vertices = empty ? std::make_shared<VertexArray>() : std::make_shared<VertexArray>(*m_vertices);
    m_texCoords = empty ? std::make_shared<VertexArray>() : std::make_shared<VertexArray>(*m_texCoords);
}

void DrawCoords::clear()
{
    // Clearing shared arrays in place would empty the other holders as well, so they are left
    // behind and replaced.
    if(m_shared) {
        m_shared = false;
        m_vertices = std::make_shared<VertexArray>();
        m_texCoords = std::make_shared<VertexArray>();
    }
    m_vertices->clear();
    m_texCoords->clear();
}
