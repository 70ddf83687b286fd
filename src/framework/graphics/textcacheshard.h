#pragma once

#include "textlayout.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

// The texts of one shard of the text cache under their keys, behind one lock,
// each with the time it was last used.
class TextCacheShard
{
public:
    // A text of the shard seen from outside its lock.
    class Watch
    {
    public:
        Watch() = default;
        // Whether the text is this one and still in the cache.
        bool shows(int fontId, const std::string& text, const Size& size, int align) const
        {
            return m_layout && !m_inCache.expired() && m_layout->describes(fontId, text, size, align);
        }

    private:
        friend class TextCacheShard;
        Watch(TextLayoutPtr layout, std::weak_ptr<const bool> inCache)
            : m_layout(std::move(layout)), m_inCache(std::move(inCache)) {}

        TextLayoutPtr m_layout;
        // Expires when the text leaves the cache.
        std::weak_ptr<const bool> m_inCache;
    };
    // Whether the key holds this text, put there when the key was free; watch
    // then follows the text of the key.
    bool hold(uint64_t key, const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align,
              int64_t now, Watch* watch);
    TextLayoutPtr find(uint64_t key);
    // The text of the key with its last use set to now.
    TextLayoutPtr touch(uint64_t key, int64_t now);
    // From 100 texts on, drops those idle for longer than the shard's crowding allows.
    void dropIdle(int64_t now);
    void clear();
    size_t size();

private:
    struct Slot
    {
        TextLayoutPtr layout;
        int64_t lastUse = 0;
        // Owned by the slot alone: a watch's pointer to it expires with the slot.
        std::shared_ptr<const bool> inCache = std::make_shared<const bool>(true);
    };
    // Keys are hashes already: they index the buckets as they are.
    struct KeyAsHash
    {
        size_t operator()(uint64_t key) const { return size_t(key); }
    };

    std::mutex m_mutex;
    std::unordered_map<uint64_t, Slot, KeyAsHash> m_slots;
};
