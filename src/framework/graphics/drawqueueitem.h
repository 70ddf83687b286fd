#pragma once

#include "colorruns.h"
#include "drawcoords.h"
#include "framebuffer.h"
#include "texture.h"

#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// One recorded draw command. The main thread first offers it to the batch
// (tryBatch) and draws it directly only when the batch refuses it twice.
class DrawQueueItem
{
public:
    DrawQueueItem(TexturePtr texture, const Color& color) : texture(std::move(texture)), color(color) {}
    DrawQueueItem(const DrawQueueItem&) = delete;
    DrawQueueItem& operator=(const DrawQueueItem&) = delete;
    virtual ~DrawQueueItem() = default;

    // Draws the picture with its top-left corner at pos into the bound atlas.
    virtual void drawIntoAtlas(const Point& /*pos*/) {}
    virtual void draw() {}
    // Either appends the item to g_drawBatch and returns true, or returns false
    // leaving the batch untouched.
    virtual bool tryBatch() { return false; }

    TexturePtr texture;
    Color color;
};

// Ends a queued item: one placed in its queue's arena is only destroyed, any
// other (a std::unique_ptr's, converted) deleted.
struct DrawQueueItemDeleter
{
    constexpr DrawQueueItemDeleter() = default;
    template<class Item>
    constexpr DrawQueueItemDeleter(const std::default_delete<Item>&) {} // NOLINT: converts like unique_ptr's own
    static constexpr DrawQueueItemDeleter inArena()
    {
        DrawQueueItemDeleter deleter;
        deleter.arena = true;
        return deleter;
    }

    void operator()(DrawQueueItem* item) const
    {
        if(arena)
            item->~DrawQueueItem();
        else
            delete item;
    }

    bool arena = false;
};

using DrawQueueItemPtr = std::unique_ptr<DrawQueueItem, DrawQueueItemDeleter>;

class DrawQueueItemTexturedRect : public DrawQueueItem
{
public:
    DrawQueueItemTexturedRect(const Rect& dest, TexturePtr texture, const Rect& src, const Color& color)
        : DrawQueueItem(std::move(texture), color), dest(dest), src(src) {}

    void drawIntoAtlas(const Point& pos) override;
    void draw() override;
    bool tryBatch() override;

    // Outfit items placed around their centre say so; they are fitted by it.
    virtual bool isCentered() const { return false; }

    Rect dest;
    Rect src;
};

class DrawQueueItemFilledRect : public DrawQueueItem
{
public:
    DrawQueueItemFilledRect(const Rect& dest, const Color& color) : DrawQueueItem(nullptr, color), dest(dest) {}
    bool tryBatch() override;

    Rect dest;
};

class DrawQueueItemFillCoords : public DrawQueueItem
{
public:
    DrawQueueItemFillCoords(const DrawCoords& coords, const Color& color) : DrawQueueItem(nullptr, color), coords(coords) {}
    bool tryBatch() override;

    DrawCoords coords;
};

class DrawQueueItemTextureCoords : public DrawQueueItem
{
public:
    DrawQueueItemTextureCoords(const DrawCoords& coords, const TexturePtr& texture, const Color& color, const std::string& shader)
        : DrawQueueItem(texture, color), shader(shader), coords(coords) {}

    void drawIntoAtlas(const Point& pos) override;
    void draw() override;
    bool tryBatch() override;

    std::string shader;
    DrawCoords coords;
};

// Texture coordinates drawn through a named program; never batched.
class DrawQueueItemImageWithShader : public DrawQueueItemTextureCoords
{
public:
    using DrawQueueItemTextureCoords::DrawQueueItemTextureCoords;

    void draw() override;
    bool tryBatch() override { return false; }
};

class DrawQueueItemColoredTextureCoords : public DrawQueueItem
{
public:
    DrawQueueItemColoredTextureCoords(const DrawCoords& coords, const TexturePtr& texture, const ColorRuns& colors,
                                      const std::string& shader)
        : DrawQueueItem(texture, Color::white), coords(coords), shader(shader), colors(colors) {}

    void draw() override;

    DrawCoords coords;
    std::string shader;
    ColorRuns colors;
};

// A text laid out by the text render cache under `key`, drawn at `pos`.
class DrawQueueItemText : public DrawQueueItem
{
public:
    // Most texts have no program: their empty name is made, not copied.
    DrawQueueItemText(const Point& pos, const TexturePtr& fontTexture, uint64_t key, const Color& color, bool shadow,
                      const std::string& shader)
        : DrawQueueItem(fontTexture, color), pos(pos), key(key), shadow(shadow),
          shader(shader.empty() ? std::string() : shader) {}
    void drawIntoAtlas(const Point& pos) override;
    void draw() override;
    bool tryBatch() override;

    Point pos;
    uint64_t key;
    bool shadow;
    std::string shader;
};

class DrawQueueItemTextColored : public DrawQueueItem
{
public:
    DrawQueueItemTextColored(const Point& pos, const TexturePtr& fontTexture, uint64_t key, const ColorRuns& colors,
                             const std::string& shader)
        : DrawQueueItem(fontTexture, Color::white), pos(pos), key(key), colors(colors), shader(shader) {}
    void drawIntoAtlas(const Point& pos) override;
    void draw() override;
    bool tryBatch() override;

    Point pos;
    uint64_t key;
    ColorRuns colors;
    std::string shader;
};

class DrawQueueItemLine : public DrawQueueItem
{
public:
    DrawQueueItemLine(const std::vector<Point>& points, int width, const Color& color)
        : DrawQueueItem(nullptr, color), points(points), width(width) {}

    void draw() override;

    std::vector<Point> points;
    int width;
};

// Makes the frame buffer the drawing target and clears it to opaque black.
// One that is never executed calls its callback when destroyed.
class DrawQueueItemFrameBufferStart : public DrawQueueItem
{
public:
    DrawQueueItemFrameBufferStart(const FrameBufferPtr& frameBuffer, std::function<void()> callback)
        : DrawQueueItem(nullptr, Color::white), frameBuffer(frameBuffer), callback(std::move(callback)) {}
    ~DrawQueueItemFrameBufferStart() override;

    void draw() override;

    FrameBufferPtr frameBuffer;
    bool pending = true;
    std::function<void()> callback;
};

class DrawQueueItemFrameBufferStop : public DrawQueueItem
{
public:
    explicit DrawQueueItemFrameBufferStop(const FrameBufferPtr& frameBuffer)
        : DrawQueueItem(nullptr, Color::white), frameBuffer(frameBuffer) {}

    void draw() override;

    FrameBufferPtr frameBuffer;
};

class DrawQueueItemFrameBufferResize : public DrawQueueItem
{
public:
    DrawQueueItemFrameBufferResize(const Size& size, const FrameBufferPtr& frameBuffer)
        : DrawQueueItem(nullptr, Color::white), size(size), frameBuffer(frameBuffer) {}

    void draw() override;

    Size size;
    FrameBufferPtr frameBuffer;
};

// Draws part of a frame buffer's texture, unblended, optionally through a named program.
class DrawQueueItemFrameBufferDraw : public DrawQueueItem
{
public:
    DrawQueueItemFrameBufferDraw(const Rect& dest, const Rect& src, const FrameBufferPtr& frameBuffer, const std::string& shader)
        : DrawQueueItem(nullptr, Color::white), dest(dest), src(src), frameBuffer(frameBuffer), shader(shader) {}

    void draw() override;

    Rect dest;
    Rect src;
    FrameBufferPtr frameBuffer;
    std::string shader;
};

// Shared with the minimaps: the HD one fills its frame buffers under this
// mutex; a minimap drawn through the "elipsify" program sets the rectangle
// the program is fitted to (processing thread), which the items read when
// they are drawn (main thread).
struct MinimapDrawState
{
    static std::mutex frameBufferMutex;

    static void setElipsifyRect(const Rect& rect);
    static Rect getElipsifyRect();

private:
    static std::mutex s_elipsifyMutex;
    static Rect s_elipsifyRect;
};
