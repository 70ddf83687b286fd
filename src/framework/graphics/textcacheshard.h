#pragma once

#include "textlayout.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

// The texts of one shard of the text cache under their keys, behind one lock,
// each with the time it was last used.
class TextCacheShard
{
public:
    // Where a text is seen while it stays in the cache.
    struct Watch
    {
        TextLayoutPtr layout;
        // Expires when the text leaves the cache.
        std::weak_ptr<const bool> inCache;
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
