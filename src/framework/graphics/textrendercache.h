#pragma once

#include "colorruns.h"
#include "textcacheshard.h"
#include "textlayout.h"

#include <cstdint>
#include <memory>
#include <string>

// The cache of all texts queued lately, in ten shards of their own lock.
// Texts are added under a 64-bit key while a frame is recorded; the drawing
// thread lays each one out on its first draw and draws the same coordinates
// until the text goes unused for a while.
class TextRenderCache
{
public:
    // The text of a caller's last add, while the cache holds it. Owned by one recording thread.
    class Reuse
    {
    public:
        // The next add through it looks its text up.
        void forget() { m_watch = {}; }

    private:
        friend class TextRenderCache;
        TextCacheShard::Watch m_watch;
        uint64_t m_key = 0;
    };

    // The key of the text, 0 (never drawn) without a font, without text or
    // with a negative size. Equal texts of one font, size and alignment share
    // one entry; a different text whose key is taken moves to the next free key.
    static uint64_t add(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align);
    // The same as add; while the text of the last add through reuse is the
    // same and still in the cache, its key without a lookup.
    static uint64_t add(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align,
                        Reuse& reuse);
    // Drawing thread: draw the text of the key with its top-left corner at pos; nothing for an unknown key.
    static void draw(const Point& pos, uint64_t key, const Color& color, bool shadow, const std::string& shader);
    // Drawing thread: the text of the key laid out, its last use set to now; none for an unknown key.
    static TextLayoutPtr use(uint64_t key);
    // colors count printable characters (bytes 32 and above), as CachedText keeps them.
    static void drawColored(const Point& pos, uint64_t key, const ColorRuns& colors, const std::string& shader);
    static void addAndDraw(const Rect& rect, const std::string& text, const BitmapFontPtr& font, Fw::AlignmentFlag align,
                           const std::string& shader);
    // Drawing thread, once per loop: drops the idle texts of the next crowded shard.
    static void poll();
    static void clear();

    // The hash behind add's key.
    static uint64_t textKey(int fontId, const std::string& text, const Size& size, int align);
    static TextLayoutPtr find(uint64_t key);
    static size_t count();
    static constexpr int ShardCount = 10;

private:
    // add, watching the text of the key when there is one.
    static uint64_t addText(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align,
                            TextCacheShard::Watch* watch);
    // A reused add whose text is no longer the one it watched.
    static uint64_t addAgain(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align,
                             Reuse& reuse);
};

inline uint64_t TextRenderCache::add(const BitmapFontPtr& font, const std::string& text, const Size& size,
                                     Fw::AlignmentFlag align, Reuse& reuse)
{
    if(font && reuse.m_watch.shows(font->id, text, size, align))
        return reuse.m_key;
    return addAgain(font, text, size, align, reuse);
}
