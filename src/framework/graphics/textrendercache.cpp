/*
 * Hands out keys for texts while a frame is recorded and draws the texts by those keys later. A
 * key's remainder picks its shard, so threads working on different shards don't block each other.
 * add hashes the text and probes for a key, draw and use refresh the entry and lay it out when
 * needed, and poll ages one shard per call. The text of a key may be gone by the time it is drawn,
 * and then nothing is drawn.
 */
#include "textrendercache.h"
#include "painter.h"

#include <framework/core/clock.h>
#include <framework/stdext/globalorder.h>

#include <array>
#include <atomic>

namespace {

struct TextCaches
{
    std::array<TextCacheShard, TextRenderCache::ShardCount> shards;
    std::atomic<unsigned> nextPolled{0};
};

VK_GLOBAL(TextRenderCache) TextCaches g_textCaches;

TextCacheShard& shardOf(uint64_t key) { return g_textCaches.shards[key % TextRenderCache::ShardCount]; }

} // namespace

uint64_t TextRenderCache::textKey(int fontId, const std::string& text, const Size& size, int align)
{
    uint64_t h = 1125899906842597ULL;
    // The cast through int8_t gives the same hash whether char is signed or not: byte 0xE9 counts
    // as -23 everywhere. Overflow wraps, as unsigned arithmetic defines.
    for(const char c : text)
        h = h * 31 + uint64_t(int64_t(int8_t(c)));
    h = h * 31 + uint64_t(int64_t(size.width()));
    h = h * 31 + uint64_t(int64_t(size.height()));
    h = h * 31 + uint64_t(int64_t(align));
    return h * 31 + uint64_t(int64_t(fontId));
}

uint64_t TextRenderCache::add(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align)
{
    return addText(font, text, size, align, nullptr);
}

uint64_t TextRenderCache::addAgain(const BitmapFontPtr& font, const std::string& text, const Size& size,
                                   Fw::AlignmentFlag align, Reuse& reuse)
{
    reuse.m_key = addText(font, text, size, align, &reuse.m_watch);
    // No shard was asked, so the watch still follows the earlier text. Unless it is forgotten, the
    // next add of that text would match it and return the key 0.
    if(!reuse.m_key)
        reuse.forget();
    return reuse.m_key;
}

uint64_t TextRenderCache::addText(const BitmapFontPtr& font, const std::string& text, const Size& size,
                                  Fw::AlignmentFlag align, TextCacheShard::Watch* watch)
{
    if(!font || text.empty() || size.width() < 0 || size.height() < 0)
        return 0;
    // A key held by another text is passed over; 0 stays the key of nothing.
    for(uint64_t key = textKey(font->id, text, size, align);; ++key) {
        if(key != 0 && shardOf(key).hold(key, font, text, size, align, g_clock.millis(), watch))
            return key;
    }
}

void TextRenderCache::draw(const Point& pos, uint64_t key, const Color& color, bool shadow, const std::string& shader)
{
    // Touched before the painter is checked, so a text stays in the cache even when there is
    // nothing to draw on. Key 0 is never stored and finds nothing.
    const TextLayoutPtr text = shardOf(key).touch(key, g_clock.millis());
    if(!text || !currentPainter)
        return;
    text->prepare();
    // The shadow goes first so that the text covers it, one pixel right and down.
    if(shadow)
        currentPainter->drawText(Point(pos.x + 1, pos.y + 1), text->coords(), Color::black, text->texture(), "");
    currentPainter->drawText(pos, text->coords(), color, text->texture(), shader);
}

TextLayoutPtr TextRenderCache::use(uint64_t key)
{
    // Stops at the layout without making GL buffers, unlike draw.
    const TextLayoutPtr text = shardOf(key).touch(key, g_clock.millis());
    if(text)
        text->layout();
    return text;
}

void TextRenderCache::drawColored(const Point& pos, uint64_t key, const ColorRuns& colors, const std::string& shader)
{
    if(colors.empty()) {
        draw(pos, key, Color::white, false, "");
        return;
    }
    const TextLayoutPtr text = shardOf(key).touch(key, g_clock.millis());
    if(!text || !currentPainter)
        return;
    // Has to come before quadRuns, which would give 0 for every run of a text not laid out yet.
    text->prepare();
    currentPainter->drawColoredText(pos, text->coords(), text->quadRuns(colors), text->texture(), shader);
}

void TextRenderCache::addAndDraw(const Rect& rect, const std::string& text, const BitmapFontPtr& font, Fw::AlignmentFlag align,
                                 const std::string& shader)
{
    const uint64_t key = add(font, text, Size(rect.width(), rect.height()), align);
    draw(rect.topLeft(), key, Color::white, false, shader);
}

// Each shard gets its turn once in ten calls, which spreads the cost of the sweep over the loops.
void TextRenderCache::poll() { g_textCaches.shards[g_textCaches.nextPolled++ % ShardCount].dropIdle(g_clock.millis()); }

void TextRenderCache::clear()
{
    for(TextCacheShard& shard : g_textCaches.shards)
        shard.clear();
}

TextLayoutPtr TextRenderCache::find(uint64_t key) { return shardOf(key).find(key); }

// Shards are locked one after another, so the total is only approximate while other threads add
// texts.
size_t TextRenderCache::count()
{
    size_t total = 0;
    for(TextCacheShard& shard : g_textCaches.shards)
        total += shard.size();
    return total;
}
