#include "textrendercache.h"
#include "painter.h"

#include <framework/core/clock.h>
#include <framework/stdext/globalorder.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_map>
#include <mutex>

namespace {

// Keys are hashes already: they index the buckets as they are.
struct KeyAsHash
{
    size_t operator()(uint64_t key) const { return size_t(key); }
};

struct Shard
{
    std::mutex mutex;
    std::unordered_map<uint64_t, TextRenderCachePtr, KeyAsHash> entries;
};

struct TextCaches
{
    std::array<Shard, TextRenderCache::ShardCount> shards;
    std::atomic<unsigned> nextPolled{0};
    std::atomic<uint64_t> layouts{0};
};

VK_GLOBAL(TextRenderCache) TextCaches g_textCaches;

Shard& shardOf(uint64_t key) { return g_textCaches.shards[key % TextRenderCache::ShardCount]; }

// The entry of the key with its last use set to now; none for an unknown key.
TextRenderCachePtr touch(uint64_t key)
{
    Shard& shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    const auto it = shard.entries.find(key);
    if(it == shard.entries.end())
        return nullptr;
    it->second->lastUse = g_clock.millis();
    return it->second;
}

} // namespace

TextRenderCache::TextRenderCache(const BitmapFontPtr& font, const std::string& text, const Size& size, int align, int64_t now)
    : font(font), text(text), fontId(font->id), size(size), align(align), texture(font->texture), lastUse(now)
{
}

uint64_t TextRenderCache::textKey(int fontId, const std::string& text, const Size& size, int align)
{
    uint64_t h = 1125899906842597ULL;
    for(const char c : text)
        h = h * 31 + uint64_t(int64_t(int8_t(c)));
    h = h * 31 + uint64_t(int64_t(size.width()));
    h = h * 31 + uint64_t(int64_t(size.height()));
    h = h * 31 + uint64_t(int64_t(align));
    return h * 31 + uint64_t(int64_t(fontId));
}

bool TextRenderCache::describes(int otherFontId, const std::string& otherText, const Size& otherSize, int otherAlign) const
{
    return fontId == otherFontId && size == otherSize && align == otherAlign && text == otherText;
}

uint64_t TextRenderCache::add(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align)
{
    return addEntry(font, text, size, align, nullptr);
}

uint64_t TextRenderCache::addAgain(const BitmapFontPtr& font, const std::string& text, const Size& size,
                                   Fw::AlignmentFlag align, Reuse& reuse)
{
    reuse.key = addEntry(font, text, size, align, &reuse.entry);
    if(!reuse.key)
        reuse.entry = nullptr;
    return reuse.key;
}

uint64_t TextRenderCache::addEntry(const BitmapFontPtr& font, const std::string& text, const Size& size,
                                   Fw::AlignmentFlag align, TextRenderCachePtr* found)
{
    if(!font || text.empty() || size.width() < 0 || size.height() < 0)
        return 0;
    // A key held by another text is passed over; 0 stays the key of nothing.
    for(uint64_t key = textKey(font->id, text, size, align);; ++key) {
        if(key == 0)
            continue;
        Shard& shard = shardOf(key);
        std::lock_guard lock(shard.mutex);
        auto [it, inserted] = shard.entries.try_emplace(key);
        if(inserted)
            it->second = std::make_shared<TextRenderCache>(font, text, size, align, g_clock.millis());
        else if(!it->second->describes(font->id, text, size, align))
            continue;
        if(found)
            *found = it->second;
        return key;
    }
}

void TextRenderCache::layout()
{
    if(!font)
        return;
    Rect rect;
    rect.setCoords(0, 0, size.width() - 1, size.height() - 1);
    font->fillTextCoords(coords, text, rect, Fw::AlignmentFlag(align), &glyphQuadEnds);
    font = nullptr;
    ++g_textCaches.layouts;
}

void TextRenderCache::prepare()
{
    layout();
    // Drawn as they are from now on: big texts from GL buffers.
    coords.setShared();
    coords.vertices()->cache();
    coords.texCoords()->cache();
}

ColorRuns TextRenderCache::quadRuns(const ColorRuns& colors) const
{
    ColorRuns runs;
    runs.reserve(colors.size());
    const int printable = int(glyphQuadEnds.size());
    for(const auto& [end, color] : colors) {
        const int characters = std::min(end, printable);
        runs.emplace_back(characters > 0 ? glyphQuadEnds[size_t(characters - 1)] : 0, color);
    }
    return runs;
}

void TextRenderCache::draw(const Point& pos, uint64_t key, const Color& color, bool shadow, const std::string& shader)
{
    const TextRenderCachePtr entry = touch(key);
    if(!entry || !currentPainter)
        return;
    entry->prepare();
    if(shadow)
        currentPainter->drawText(Point(pos.x + 1, pos.y + 1), entry->coords, Color::black, entry->texture, "");
    currentPainter->drawText(pos, entry->coords, color, entry->texture, shader);
}

TextRenderCachePtr TextRenderCache::use(uint64_t key)
{
    const TextRenderCachePtr entry = touch(key);
    if(entry)
        entry->layout();
    return entry;
}

void TextRenderCache::drawColored(const Point& pos, uint64_t key, const ColorRuns& colors, const std::string& shader)
{
    if(colors.empty()) {
        draw(pos, key, Color::white, false, "");
        return;
    }
    const TextRenderCachePtr entry = touch(key);
    if(!entry || !currentPainter)
        return;
    entry->prepare();
    currentPainter->drawColoredText(pos, entry->coords, entry->quadRuns(colors), entry->texture, shader);
}

void TextRenderCache::addAndDraw(const Rect& rect, const std::string& text, const BitmapFontPtr& font, Fw::AlignmentFlag align,
                                 const std::string& shader)
{
    const uint64_t key = add(font, text, Size(rect.width(), rect.height()), align);
    draw(rect.topLeft(), key, Color::white, false, shader);
}

void TextRenderCache::poll()
{
    Shard& shard = g_textCaches.shards[g_textCaches.nextPolled++ % ShardCount];
    std::lock_guard lock(shard.mutex);
    const size_t entries = shard.entries.size();
    if(entries < 100)
        return;
    const int64_t limit = entries > 500 ? 10 : entries > 250 ? 100 : 1000;
    const int64_t oldest = g_clock.millis() - limit;
    std::erase_if(shard.entries, [oldest](const auto& entry) {
        if(entry.second->lastUse >= oldest)
            return false;
        entry.second->dropped.store(true, std::memory_order_release);
        return true;
    });
}

void TextRenderCache::clear()
{
    for(Shard& shard : g_textCaches.shards) {
        std::lock_guard lock(shard.mutex);
        for(const auto& entry : shard.entries)
            entry.second->dropped.store(true, std::memory_order_release);
        shard.entries.clear();
    }
}

TextRenderCachePtr TextRenderCache::find(uint64_t key)
{
    Shard& shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    const auto it = shard.entries.find(key);
    return it == shard.entries.end() ? nullptr : it->second;
}

size_t TextRenderCache::count()
{
    size_t total = 0;
    for(Shard& shard : g_textCaches.shards) {
        std::lock_guard lock(shard.mutex);
        total += shard.entries.size();
    }
    return total;
}

uint64_t TextRenderCache::layoutCount() { return g_textCaches.layouts; }
