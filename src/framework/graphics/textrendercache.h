#pragma once

#include "bitmapfont.h"
#include "drawcoords.h"
#include "drawqueueitem.h"
#include "texture.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One text laid out for drawing, and (through the static operations) the
// cache of all texts queued lately. Texts are added under a 64-bit key while a
// frame is recorded; the main thread lays each one out on its first draw and
// draws the same coordinates until the text goes unused for a while.
class TextRenderCache
{
public:
    // The key of the text, 0 (never drawn) without a font, without text or
    // with a negative size. Equal texts of one font, size and alignment share
    // one entry; a different text whose key is taken moves to the next free key.
    static uint64_t add(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align);
    // The entry a caller got from its last add. Owned by one recording thread.
    struct Reuse
    {
        std::shared_ptr<TextRenderCache> entry;
        uint64_t key = 0;
    };
    // The same as add; while the entry of the last add through reuse still
    // describes the text and is in the cache, its key without a lookup.
    static uint64_t add(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align,
                        Reuse& reuse);
    // Main thread: draw the text of the key with its top-left corner at pos; nothing for an unknown key.
    static void draw(const Point& pos, uint64_t key, const Color& color, bool shadow, const std::string& shader);
    // Main thread: the entry of the key laid out, its last use set to now; none for an unknown key.
    static std::shared_ptr<TextRenderCache> use(uint64_t key);
    // colors count printable characters (bytes 32 and above), as CachedText keeps them.
    static void drawColored(const Point& pos, uint64_t key, const ColorRuns& colors, const std::string& shader);
    static void addAndDraw(const Rect& rect, const std::string& text, const BitmapFontPtr& font, Fw::AlignmentFlag align,
                           const std::string& shader);
    // Main thread, once per loop: drops the idle texts of the next crowded shard.
    static void poll();
    static void clear();

    // The hash behind add's key.
    static uint64_t textKey(int fontId, const std::string& text, const Size& size, int align);
    static std::shared_ptr<TextRenderCache> find(uint64_t key);
    static size_t count();
    // Texts laid out since the program started.
    static uint64_t layoutCount();
    static constexpr int ShardCount = 10;

    TextRenderCache(const BitmapFontPtr& font, const std::string& text, const Size& size, int align, int64_t now);

    bool describes(int otherFontId, const std::string& otherText, const Size& otherSize, int otherAlign) const;
    bool isLaidOut() const { return !font; }
    // Fills coords from the font once; needs no GL.
    void layout();
    // Main thread: the layout, then the coordinates moved to GL buffers.
    void prepare();
    // The colour runs over printable characters as runs over the glyph quads drawn.
    ColorRuns quadRuns(const ColorRuns& colors) const;

    BitmapFontPtr font;
    // Kept after the layout: entries are told apart by it.
    std::string text;
    int fontId;
    Size size;
    int align;
    TexturePtr texture;
    DrawCoords coords;
    // For each printable character, the quads drawn up to and including it.
    std::vector<int> glyphQuadEnds;
    int64_t lastUse;
    // Set under the shard's lock when the entry leaves the cache.
    std::atomic<bool> dropped{false};

private:
    // add through reuse once its entry no longer serves.
    static uint64_t addAgain(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align,
                             Reuse& reuse);
    // add, giving the entry of the key to found when there is one.
    static uint64_t addEntry(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align,
                             std::shared_ptr<TextRenderCache>* found);
};

using TextRenderCachePtr = std::shared_ptr<TextRenderCache>;

inline uint64_t TextRenderCache::add(const BitmapFontPtr& font, const std::string& text, const Size& size,
                                     Fw::AlignmentFlag align, Reuse& reuse)
{
    if(font && reuse.entry && !reuse.entry->dropped.load(std::memory_order_acquire)) {
        if(reuse.entry->describes(font->id, text, size, align))
            return reuse.key;
    }
    return addAgain(font, text, size, align, reuse);
}
