/*
 * Turns recorded draw commands into vertices in g_drawBatch where possible, and into direct
 * painter calls otherwise. A tryBatch that needs a texture first finds or makes its place in the
 * atlas, then checks the room left, and only then appends, so a refusal leaves the batch as it
 * was. The two kinds of text share one path that reads the laid-out text from the render cache and
 * splits it into coloured stretches. Direct drawing goes through currentPainter, and items that
 * install a shader program remove it again. Frame buffer items must run in recorded order, because
 * start and stop change the drawing target for what lies between them.
 */
#include "drawqueueitem.h"
#include "drawbatch.h"
#include "glconstants.h"
#include "glfunctions.h"
#include "graphics.h"
#include "painter.h"
#include "shadermanager.h"
#include "textureatlas.h"
#include "textrendercache.h"

#include <algorithm>
#include <cstring>

bool DrawQueueItemFilledRect::tryBatch()
{
    // A rectangle takes six vertices, two triangles of three.
    if(!g_drawBatch.hasRoomFor(6))
        return false;
    Rect untextured;
    // Atlas places have coordinates from 0 up, so this negative source rectangle cannot fall on a
    // cached picture.
    untextured.setCoords(-10, -10, -10, -10);
    g_drawBatch.addRect(dest, untextured, color);
    return true;
}

bool DrawQueueItemFillCoords::tryBatch()
{
    const VertexArray& vertices = *coords.vertices();
    const int n = vertices.vertexCount();
    if(!g_drawBatch.hasRoomFor(n))
        return false;
    // Each vertex has two floats, so with 12 vertices in the batch the new ones start at float 24.
    const size_t at = size_t(g_drawBatch.count) * 2;
    std::memcpy(g_drawBatch.vertices() + at, vertices.vertices(), sizeof(float) * size_t(n) * 2);
    std::fill_n(g_drawBatch.texCoords() + at, size_t(n) * 2, DrawBatch::untextured);
    g_drawBatch.addColors(color, n);
    // This item writes the arrays itself and so must raise count too; it does so last, as the
    // offset above comes from the old count.
    g_drawBatch.count += n;
    return true;
}

std::mutex MinimapDrawState::frameBufferMutex;
std::mutex MinimapDrawState::s_elipsifyMutex;
Rect MinimapDrawState::s_elipsifyRect;

void MinimapDrawState::setElipsifyRect(const Rect& rect)
{
    // The rectangle is written and read on different threads; the lock keeps a reader from seeing
    // half of a new one.
    std::lock_guard lock(s_elipsifyMutex);
    s_elipsifyRect = rect;
}

Rect MinimapDrawState::getElipsifyRect()
{
    std::lock_guard lock(s_elipsifyMutex);
    return s_elipsifyRect;
}

namespace {

// The serial is widened before the addition, so the largest one cannot wrap around; keys below 100
// are never given to a texture here.
uint64_t atlasKey(const Texture& texture) { return uint64_t(texture.getSerial()) + 100; }

// The texture drawn into the atlas when it is new; see placeInAtlas.
[[gnu::noinline]] Point cacheInAtlas(DrawQueueItem& item, Texture& texture, Texture::AtlasPlace& known, uint32_t serial)
{
    bool mustDraw = false;
    const Point pos = g_atlas.cacheTexture(atlasKey(texture), texture.getSize(), mustDraw);
    // Without a place the texture will be drawn directly, so its pixels are brought up to date
    // here. The known place stays unchanged, and the next attempt asks the atlas again.
    if(pos.x < 0) {
        currentPainter->updateTexture(texture);
        return pos;
    }
    // The order matters: the texture must be up to date before it is used as the source, and the
    // atlas must be the target before the item draws into it.
    if(mustDraw) {
        currentPainter->updateTexture(texture);
        g_atlas.beginDraw();
        item.drawIntoAtlas(pos);
    }
    // The generation is read after cacheTexture, so the record fits the atlas as that call left
    // it.
    known = {g_atlas.getGeneration(), serial, pos};
    return pos;
}

// Finds the texture's place in the atlas, drawing it there when it is new;
// (-1, -1) when the atlas has no place for it. A texture already there is
// not uploaded again: new pixels come with a new serial, another key.
inline Point placeInAtlas(DrawQueueItem& item, Texture& texture)
{
    Texture::AtlasPlace& known = texture.atlasPlace();
    const uint32_t serial = texture.getSerial();
    // Both must match: another generation means the atlas has changed since the place was noted,
    // another serial that the pixels have. This check spares most of the work for a texture drawn
    // again and again.
    if(known.generation == g_atlas.getGeneration() && known.serial == serial) [[likely]]
        return known.at;
    return cacheInAtlas(item, texture, known, serial);
}

void drawWholeTextureAt(const TexturePtr& texture, const Point& pos)
{
    // White leaves the texture's colours unchanged; the item's own colour is applied later, to its
    // vertices, so one atlas copy serves items of different colours.
    currentPainter->setColor(Color::white);
    const Size size = texture->getSize();
    currentPainter->drawTexturedRect(Rect(pos, size), texture, Rect(Point(0, 0), size));
}

// Installs the named program with its extra textures; false when there is none.
bool useShader(const std::string& name)
{
    const PainterShaderProgramPtr program = g_shaders.getShader(name);
    if(!program)
        return false;
    currentPainter->setShaderProgram(program);
    program->bindMultiTextures();
    return true;
}

// The minimap's ellipse program is fitted to the rectangle it is drawn over.
bool setupElipsify(const std::string& name)
{
    if(name != "elipsify")
        return false;
    const Rect rect = MinimapDrawState::getElipsifyRect();
    if(!rect.isValid())
        return false;
    PainterShaderProgram* program = currentPainter->getShaderProgram();
    const int w = rect.width(), h = rect.height();
    program->setOffset(rect.topLeft());
    // The centre is relative to the rectangle's corner, which is passed as the offset: a width of
    // 101 gives 50, wherever the rectangle lies.
    program->setCenter(Point(int(float(w) * 0.5f), int(float(h) * 0.5f)));
    program->setResolution(Size(w, g_graphics.getViewportSize().height()));
    return true;
}

std::vector<float>& lineScratch()
{
    // One buffer serves every line and keeps its largest size, so drawing lines seldom allocates.
    // Its contents last only until the next line is drawn.
    static std::vector<float> scratch(1024);
    return scratch;
}

} // namespace

bool DrawQueueItemTexturedRect::tryBatch()
{
    // Nothing to draw; the direct path refuses these too.
    if(!texture || !dest.isValid() || !src.isValid())
        return true;
    // Only pictures drawn at their own size or smaller are batched: 32x32 to 16x16 goes on, 32x32
    // to 64x32 is refused.
    if(dest.width() > src.width() || dest.height() > src.height() || !texture->isAtlasCacheable())
        return false;
    const Point pos = placeInAtlas(*this, *texture);
    // When only room is lacking, the atlas place found above stays noted in the texture, so a
    // second attempt finds it at once.
    if(pos.x < 0 || !g_drawBatch.hasRoomFor(6))
        return false;
    // The source is given within the texture and is moved to the atlas place: x 4 in a texture
    // placed at 64 becomes 68.
    g_drawBatch.addRect(dest, src.translated(pos), color);
    return true;
}

void DrawQueueItemTexturedRect::drawIntoAtlas(const Point& pos)
{
    drawWholeTextureAt(texture, pos);
}

void DrawQueueItemTexturedRect::draw()
{
    currentPainter->setColor(color);
    currentPainter->drawTexturedRect(dest, texture, src);
}

bool DrawQueueItemTextureCoords::tryBatch()
{
    // The batch takes no program from an item, so one with a shader name is left to draw().
    if(!texture || !texture->isAtlasCacheable() || !shader.empty())
        return false;
    const VertexArray& vertices = *coords.vertices();
    const VertexArray& texCoords = *coords.texCoords();
    // addTriangles is given one count for both arrays, so too few texture coordinates would be
    // read past their end.
    if(texCoords.floatCount() < vertices.floatCount())
        return false;
    const Point pos = placeInAtlas(*this, *texture);
    const int n = vertices.vertexCount();
    if(pos.x < 0 || !g_drawBatch.hasRoomFor(n))
        return false;
    DrawBatch::Placement at;
    at.texX = float(pos.x);
    at.texY = float(pos.y);
    g_drawBatch.addTriangles(vertices.vertices(), texCoords.vertices(), n, at, color);
    return true;
}

void DrawQueueItemTextureCoords::drawIntoAtlas(const Point& pos)
{
    drawWholeTextureAt(texture, pos);
}

void DrawQueueItemTextureCoords::draw()
{
    currentPainter->setColor(color);
    // When the program is not found, the coordinates are still drawn, just without it.
    if(useShader(shader))
        setupElipsify(shader);
    currentPainter->drawTextureCoords(coords, texture);
    currentPainter->setShaderProgram(nullptr);
}

void DrawQueueItemImageWithShader::draw()
{
    // Unlike the plain texture coordinates, this item draws nothing when its program is not found.
    if(!texture || !useShader(shader))
        return;
    currentPainter->setColor(color);
    currentPainter->drawTextureCoords(coords, texture);
    currentPainter->setShaderProgram(nullptr);
}

void DrawQueueItemColoredTextureCoords::draw()
{
    useShader(shader);
    currentPainter->drawTextureCoords(coords, texture, &colors);
    currentPainter->setShaderProgram(nullptr);
}

void DrawQueueItemLine::draw()
{
    currentPainter->setColor(color);
    std::vector<float>& scratch = lineScratch();
    // Two floats are needed for each point, and growing doubles that: 600 points need 1200 floats,
    // more than the initial 1024, so the buffer becomes 2400.
    if(scratch.size() < points.size() * 2)
        scratch.resize(points.size() * 2 * 2);
    for(size_t i = 0; i < points.size(); ++i) {
        scratch[2 * i] = float(points[i].x);
        scratch[2 * i + 1] = float(points[i].y);
    }
    currentPainter->drawLine(scratch.data(), int(points.size()), width);
}

DrawQueueItemFrameBufferStart::~DrawQueueItemFrameBufferStart()
{
    // Only an item dropped before draw() ran gets here with pending set; the callback tells its
    // owner that the frame buffer was not redrawn.
    if(pending && callback)
        callback();
}

void DrawQueueItemFrameBufferStart::draw()
{
    pending = false;
    frameBuffer->bind();
    g_gl.ClearColor(0, 0, 0, 1);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
}

void DrawQueueItemFrameBufferStop::draw()
{
    frameBuffer->release();
}

void DrawQueueItemFrameBufferResize::draw()
{
    frameBuffer->resize(size);
}

void DrawQueueItemFrameBufferDraw::draw()
{
    // Held until the end of the function, so the HD minimap cannot fill its frame buffer while
    // this one is being drawn.
    std::lock_guard lock(MinimapDrawState::frameBufferMutex);
    g_gl.Disable(GL_BLEND);
    currentPainter->saveAndResetState();
    // The saved state must come first and the program second, since setupElipsify works on the
    // installed one. Any program it does not fit gets the middle of dest as its centre: edges 10
    // and 109 give 59.
    if(!shader.empty() && useShader(shader) && !setupElipsify(shader)) {
        PainterShaderProgram* program = currentPainter->getShaderProgram();
        program->setCenter(Point((dest.left() + dest.right()) / 2, (dest.top() + dest.bottom()) / 2));
        program->setOffset(src.topLeft());
    }
    // A frame buffer that was never given a size has no texture, and then nothing is drawn.
    if(const TexturePtr& frameTexture = frameBuffer->getTexture())
        currentPainter->drawTexturedRect(dest, frameTexture, src);
    currentPainter->setShaderProgram(nullptr);
    currentPainter->restoreSavedState();
    g_gl.Enable(GL_BLEND);
}

namespace {

// How the batch reaches a text's font: the fonts atlas directly, another
// texture through its place in the texture atlas; false when it cannot.
bool placeFont(DrawQueueItem& item, const TextLayout& text, DrawBatch::Placement& at)
{
    const TexturePtr& texture = text.texture();
    // drawIntoAtlas draws the item's texture while the place is looked up for the text's, so if
    // they differed the wrong picture would be stored under that key.
    if(!texture || texture != item.texture)
        return false;
    if(texture == g_atlas.getTexture(Atlas::FontsAtlas))
        return DrawBatch::fontsAtlasPlacement(at);
    if(!texture->isAtlasCacheable())
        return false;
    const Point pos = placeInAtlas(item, *texture);
    at.texX = float(pos.x);
    at.texY = float(pos.y);
    return pos.x >= 0;
}

// Vertices of a laid-out text drawn in one colour, moved by (dx, dy) from the text's place.
struct TextStretch
{
    // Both first and count are in vertices, not in glyphs or floats.
    int first;
    int count;
    Color color;
    int dx = 0;
    int dy = 0;
};

// Appends the stretches that stretchesOf gives for the laid-out text of the
// key, at pos; true as well when the text draws nothing.
template<class Stretches>
bool batchText(DrawQueueItem& item, uint64_t key, const Point& pos, Stretches stretchesOf)
{
    const TextLayoutPtr text = TextRenderCache::use(key);
    // A key no longer in the cache gives no text; the item then counts as done, like an empty one.
    if(!text || text->coords().vertexCount() == 0)
        return true;
    const VertexArray& vertices = *text->coords().vertices();
    const VertexArray& texCoords = *text->coords().texCoords();
    if(texCoords.floatCount() < vertices.floatCount())
        return false;
    const std::vector<TextStretch> stretches = stretchesOf(*text, vertices.vertexCount());
    // The room is checked for all stretches together, since a refusal after the first would leave
    // half a text in the batch. A shadowed text of 30 vertices needs 60.
    int room = 0;
    for(const TextStretch& stretch : stretches)
        room += stretch.count;
    DrawBatch::Placement at;
    if(!placeFont(item, *text, at) || !g_drawBatch.hasRoomFor(room))
        return false;
    for(const TextStretch& stretch : stretches) {
        at.x = float(pos.x + stretch.dx);
        at.y = float(pos.y + stretch.dy);
        g_drawBatch.addTriangles(vertices.vertices() + 2 * stretch.first, texCoords.vertices() + 2 * stretch.first,
                                 stretch.count, at, stretch.color);
    }
    return true;
}

} // namespace

// The shadow first, one pixel lower right in black.
bool DrawQueueItemText::tryBatch()
{
    if(!shader.empty())
        return false;
    return batchText(*this, key, pos, [this](const TextLayout&, int n) {
        // Later triangles cover earlier ones, so the shadow has to precede the text itself.
        if(shadow)
            return std::vector<TextStretch>{{0, n, Color::black, 1, 1}, {0, n, color}};
        return std::vector<TextStretch>{{0, n, color}};
    });
}

void DrawQueueItemText::drawIntoAtlas(const Point& at) { drawWholeTextureAt(texture, at); }

// Each run draws the glyph quads from where the one before ended up to its
// own end, cut at the vertex count; quads after the last run are not drawn.
// Without runs the whole text is white.
bool DrawQueueItemTextColored::tryBatch()
{
    if(!shader.empty())
        return false;
    return batchText(*this, key, pos, [this](const TextLayout& text, int n) {
        if(colors.empty())
            return std::vector<TextStretch>{{0, n, Color::white}};
        std::vector<TextStretch> stretches;
        int previous = 0;
        for(const auto& [end, color] : text.quadRuns(colors)) {
            // A glyph has six vertices. With 30 vertices, runs ending at 2 and 9 stop at 12 and,
            // cut from 54, at 30, giving stretches of 12 and 18. The product is made in 64 bits so
            // a huge end cannot overflow before the cut.
            const int stop = int(std::clamp<int64_t>(int64_t(end) * 6, 0, n));
            // A run that ends no further than the one before adds nothing and leaves previous
            // where it was.
            if(stop > previous) {
                stretches.push_back({previous, stop - previous, color});
                previous = stop;
            }
        }
        return stretches;
    });
}

void DrawQueueItemTextColored::drawIntoAtlas(const Point& at) { drawWholeTextureAt(texture, at); }

void DrawQueueItemText::draw() { TextRenderCache::draw(pos, key, color, shadow, shader); }

void DrawQueueItemTextColored::draw() { TextRenderCache::drawColored(pos, key, colors, shader); }
