/*
 * Stores texts by key under one mutex and drops those that have gone unused. hold claims a key or
 * confirms its text, touch renews the time of last use, and dropIdle removes old slots. Layouts
 * are handed out as shared pointers, so one still being drawn outlives its slot.
 */
#include "textcacheshard.h"

bool TextCacheShard::hold(uint64_t key, const BitmapFontPtr& font, const std::string& text, const Size& size,
                          Fw::AlignmentFlag align, int64_t now, Watch* watch)
{
    std::lock_guard lock(m_mutex);
    auto [it, inserted] = m_slots.try_emplace(key);
    Slot& slot = it->second;
    if(inserted) {
        // Cheap enough to do under the lock: the constructor only stores what the text is, and the
        // glyphs are placed later.
        slot.layout = std::make_shared<TextLayout>(font, text, size, align);
        slot.lastUse = now;
    } else if(!slot.layout->describes(font->id, text, size, align))
        return false;
    if(watch)
        *watch = Watch(slot.layout, slot.inCache);
    return true;
}

TextLayoutPtr TextCacheShard::find(uint64_t key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(key);
    return it == m_slots.end() ? nullptr : it->second.layout;
}

TextLayoutPtr TextCacheShard::touch(uint64_t key, int64_t now)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(key);
    if(it == m_slots.end())
        return nullptr;
    it->second.lastUse = now;
    return it->second.layout;
}

void TextCacheShard::dropIdle(int64_t now)
{
    std::lock_guard lock(m_mutex);
    const size_t texts = m_slots.size();
    if(texts < 100)
        return;
    // The fuller the shard, the shorter the allowed idle time. With 300 texts at time 5000 the
    // limit is 100, so a last use of 4899 is dropped and 4900 stays.
    const int64_t limit = texts > 500 ? 10 : texts > 250 ? 100 : 1000;
    const int64_t oldest = now - limit;
    std::erase_if(m_slots, [oldest](const auto& slot) { return slot.second.lastUse < oldest; });
}

void TextCacheShard::clear()
{
    std::lock_guard lock(m_mutex);
    m_slots.clear();
}

size_t TextCacheShard::size()
{
    std::lock_guard lock(m_mutex);
    return m_slots.size();
}
