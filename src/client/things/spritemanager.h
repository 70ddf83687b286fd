#pragma once

#include "encipheredsprites.h"

#include <framework/core/cwm.h>
#include <framework/core/filestream.h>
#include <framework/graphics/image.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Turns sprite ids into RGBA pictures: from the classic sprite file, from the
// enciphered "VKQX" file held in memory, or in HD mode from the PNG pictures
// of the ".cwm" containers. A load may run on its own thread: it holds the
// tables throughout, and image requests made meanwhile get no image.
class SpriteManager
{
public:
    // Also switches game features 18 and 56 on.
    SpriteManager();
    SpriteManager(const SpriteManager&) = delete;
    SpriteManager& operator=(const SpriteManager&) = delete;

    // The sprite file ("spr" appended when missing) and the containers of the
    // things and minimap folders; progress and the end reach the scripts
    // through events on g_dispatcher.
    bool loadSpr(std::string file);
    // The same with the files opened uncached or not as given: a load on
    // another thread gets the game's choice from the thread that starts it.
    bool loadSprWith(std::string file, bool dontCacheFiles);
    // Whether the game opens its files uncached; read on the game's thread.
    static bool gameDontCacheFiles();
    void unload();

    // The steps of a load over an open stream, without clearing the tables;
    // not while a load runs on another thread.
    bool readSprFile(const FileStreamPtr& stream);
    bool readContainer(const FileStreamPtr& stream);

    // Processing thread. None for unknown ids and while a load runs.
    ImagePtr getSpriteImage(int id);
    // The container picture of the id, whatever the mode and loaded flag.
    ImagePtr decodeHDImage(uint32_t id) const;

    // False when the mode was already set.
    bool setHDMode(bool enabled);
    bool isHDMode() const { return m_hdMode; }
    bool isLoaded() const { return m_loaded; }
    uint32_t getSprSignature() const { return m_signature; }
    int getSpritesCount() const { return int(m_hdMode ? m_hdSpritesCount : m_spritesCount); }
    // The sprite side in pixels of the mode in use; 0 before any file loaded.
    int getSpriteSize() const { return m_hdMode ? m_hdSpriteSize : m_spriteSize; }
    float getOffsetFactor() const { return float(getSpriteSize()) / 32.0f; }

private:
    friend class SpriteManagerAccess; // tests

    void clearTables();
    bool loadSprFile(const std::string& file);
    bool loadContainer(const std::string& file);
    FileStreamPtr openLogged(const std::string& file) const;
    ImagePtr decodeSprite(uint32_t id);

    // Between loads and unloads.
    std::mutex m_mutex;
    // Set while a load, an unload or an image request uses the tables, and
    // while a load or an unload waits for them.
    std::atomic<bool> m_tablesInUse{false};
    std::atomic<bool> m_tablesWanted{false};
    std::atomic<bool> m_loaded{false};
    std::atomic<bool> m_hdMode{false};
    std::atomic<uint32_t> m_signature{0};
    std::atomic<uint32_t> m_hdSpritesCount{0};
    std::atomic<uint32_t> m_spritesCount{0};
    uint32_t m_offsetsPosition = 0;
    std::atomic<int> m_hdSpriteSize{0};
    std::atomic<int> m_spriteSize{0};
    FileStreamPtr m_stream;
    bool m_dontCacheFiles = false; // of the load that runs
    EncipheredSprites m_enciphered;
    std::unordered_map<uint32_t, CWM::Blob> m_hdImages;
};

extern SpriteManager g_sprites;
