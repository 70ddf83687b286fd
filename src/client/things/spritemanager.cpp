/*
 * Fills the tables that turn sprite ids into pictures and answers image requests from them. A load
 * clears the tables, reads one sprite file, which stays open as a stream or is read whole into
 * memory when enciphered, and then adds the container pictures. loadSprWith and unload take
 * m_mutex and wait for the tables, while getSpriteImage only tries to claim them and returns null
 * when refused. At each request m_hdMode chooses between the container pictures and the sprite
 * file.
 */
#include "spritemanager.h"
#include "clientglobalorder.h"
#include "featureset.h"

#include "spritedecoding.h"
#include "thingtypemanager.h"

#include <framework/core/cwm.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/drawqueue.h>
#include <framework/lua/luainterface.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include <exception>
#include <thread>

VK_CLIENT_GLOBAL(Sprites) SpriteManager g_sprites;

namespace {

constexpr int ClassicSpriteSize = 32;
const std::string ThingsDir = "/data/things/772";
const std::string MinimapDir = "/data/minimap";
const char* const LoadEvent = "SpriteManager::loadSpr";

// Only the end of the name counts: "a.cwm" and "a.cwm.enc" pass, "a.cwm.bak" does not.
bool takesPart(const std::string& name) { return stdext::ends_with(name, "cwm") || stdext::ends_with(name, "cwm.enc"); }

// Keeps the order of the listing, which decides between containers holding the same id, since
// readContainer keeps the first picture stored.
std::vector<std::string> containersIn(const std::string& dir)
{
    std::vector<std::string> names;
    for(const std::string& name : g_resources.listDirectoryFiles(dir)) {
        if(takesPart(name))
            names.push_back(name);
    }
    return names;
}

// An "HD_" work directory loads the containers of the things folder too.
bool isHDWorkDir()
{
    // Trailing slashes go first, or the last component would come out empty: "/games/HD_x/"
    // becomes "/games/HD_x" and then "HD_x".
    std::string dir = g_resources.getRealWorkDir();
    while(dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const size_t slash = dir.find_last_of('/');
    const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
    return last.starts_with("HD_");
}

// The tables held for a scope, released by a plain store: a load or an
// unload waits for the image request that holds them (a single decode), and
// meanwhile new requests give up at once, as they do while it holds them.
class TablesClaim
{
public:
    enum Mode { Wait, Try };

    // wanted: set while a load or an unload waits.
    TablesClaim(std::atomic<bool>& inUse, std::atomic<bool>& wanted, Mode mode) : m_inUse(inUse)
    {
        // Testing wanted first keeps a stream of requests from starving a waiting load. When the
        // exchange finds the flag already set it changes nothing, and m_held stays false so the
        // destructor leaves the other holder's claim alone.
        if(mode == Try) {
            m_held = !wanted.load(std::memory_order_relaxed) && !m_inUse.exchange(true, std::memory_order_acquire);
            return;
        }
        wanted.store(true, std::memory_order_relaxed);
        // The acquire pairs with the release store in the destructor, so the new holder sees the
        // table writes of the previous one.
        while(m_inUse.exchange(true, std::memory_order_acquire))
            std::this_thread::yield();
        // From here m_inUse itself turns requests away. Callers wait under m_mutex, so there is
        // one waiter at a time and this store can't wipe out another's wish.
        wanted.store(false, std::memory_order_relaxed);
        m_held = true;
    }
    ~TablesClaim()
    {
        if(m_held)
            m_inUse.store(false, std::memory_order_release);
    }
    TablesClaim(const TablesClaim&) = delete;
    TablesClaim& operator=(const TablesClaim&) = delete;

    bool held() const { return m_held; }

private:
    std::atomic<bool>& m_inUse;
    bool m_held = false;
};

void postProgress(float progress)
{
    g_dispatcher.addEvent(LoadEvent, [progress] { luaInterface.callGlobalField("g_sprites", "onLoadingProgress", progress); });
}

} // namespace

SpriteManager::SpriteManager()
{
    writableFeatures().set(feature::U32SpriteIds, true);
    writableFeatures().set(feature::SpritesAlphaChannel, true);
    // The queue divides by it: 32 until a sprite file has given a size.
    DrawQueue::setSpriteSizeSource([] {
        // Read at each call rather than captured, so a mode switch or a newly loaded size takes
        // effect.
        const int size = g_sprites.getSpriteSize();
        return size > 0 ? size : ClassicSpriteSize;
    });
}

// Callers hold the tables. Both sprite sizes and the mode keep their values.
void SpriteManager::clearTables()
{
    m_spritesCount = 0;
    m_hdSpritesCount = 0;
    m_signature = 0;
    m_stream = nullptr;
    m_enciphered.clear();
    m_hdImages.clear();
}

bool SpriteManager::gameDontCacheFiles()
{
    return g_features.has(feature::StreamedFiles);
}

bool SpriteManager::loadSpr(std::string file)
{
    return loadSprWith(std::move(file), gameDontCacheFiles());
}

bool SpriteManager::loadSprWith(std::string file, bool dontCacheFiles)
{
    bool result = false;
    {
        // The mutex comes before the claim, in unload as well. The block ends both before the
        // closing events are queued, so the load no longer blocks image requests made by their
        // handlers.
        std::lock_guard lock(m_mutex);
        const TablesClaim tables(m_tablesInUse, m_tablesWanted, TablesClaim::Wait);
        m_dontCacheFiles = dontCacheFiles;
        // isLoaded reads this without a claim, so it has to turn false before the tables empty.
        m_loaded = false;
        clearTables();

        const bool hdDir = isHDWorkDir();
        std::vector<std::string> thingsContainers;
        std::vector<std::string> minimapContainers;
        // A failed listing is logged and costs only the containers not yet listed; the sprite file
        // is still tried.
        try {
            thingsContainers = containersIn(ThingsDir);
            minimapContainers = containersIn(MinimapDir);
        } catch(const std::exception& e) {
            g_logger.error(stdext::format("Failed to load sprites from '%s': %s", file, e.what()));
        }
        // The divisor of the progress steps: 3 minimap and 5 things containers give 8 steps of
        // 0.125 in an HD directory, otherwise 3 steps. It can't be zero where it divides, as that
        // happens only for a listed name.
        const size_t total = minimapContainers.size() + (hdDir ? thingsContainers.size() : 0);
        postProgress(0.0f);

        const std::string sprPath = g_resources.guessFilePath(file, "spr");
        // A missing or unreadable sprite file makes the result false, but the containers are
        // loaded all the same.
        result = g_resources.fileExists(sprPath) && loadSprFile(sprPath);

        size_t loaded = 0;
        const auto loadAll = [&](const std::string& dir, const std::vector<std::string>& names) {
            for(const std::string& name : names) {
                // A listed enciphered container is opened by its own name.
                const std::string path =
                    stdext::ends_with(name, "cwm.enc") ? dir + "/" + name : g_resources.guessFilePath(dir + "/" + name, "cwm");
                if(!g_resources.fileExists(path))
                    continue;
                // Stops at the first container that fails; pictures stored before it remain.
                if(!loadContainer(path))
                    return false;
                ++loaded;
                postProgress(float(loaded) / float(total));
            }
            return true;
        };
        bool containersFailed = false;
        // Things go before minimap, so their picture wins when both have the same id.
        if(hdDir)
            containersFailed = !loadAll(ThingsDir, thingsContainers);
        // The result is dropped: a failing minimap container is logged without failing the load.
        loadAll(MinimapDir, minimapContainers);

        if(hdDir && containersFailed)
            result = false;
        // Set last, once the tables are filled. HD requests need it, so a failed sprite file also
        // leaves them without images.
        m_loaded = result;
    }

    // Phase textures built while the tables were empty hold blank cells.
    g_dispatcher.addEvent(LoadEvent, [] { g_things.releaseAllTextures(); });
    if(result)
        g_dispatcher.addEvent(LoadEvent, [] { luaInterface.callGlobalField("g_sprites", "onLoadingEnd"); });
    return result;
}

// The opened file, or none after logging why not.
FileStreamPtr SpriteManager::openLogged(const std::string& file) const
{
    try {
        return g_resources.openFile(file, m_dontCacheFiles);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load sprites from '%s': %s", file, e.what()));
        return nullptr;
    }
}

bool SpriteManager::loadSprFile(const std::string& file)
{
    const FileStreamPtr stream = openLogged(file);
    return stream && readSprFile(stream);
}

bool SpriteManager::readSprFile(const FileStreamPtr& stream)
{
    // Neither header read below carries a sprite size, so it is fixed here.
    m_spriteSize = ClassicSpriteSize;
    try {
        m_stream = stream;
        // The first u32 is either the magic, followed by signature and count, or the signature
        // itself, followed by the count.
        const uint32_t signature = stream->getU32();
        if(signature == SpriteDecoding::EncipheredMagic) {
            m_signature = stream->getU32();
            const uint32_t count = stream->getU32();
            m_enciphered.read(*stream, count);
            m_spritesCount = count;
            // The entries are now in memory; the other format keeps its stream, because
            // decodeSprite reads from it on demand.
            m_stream = nullptr;
        } else {
            m_signature = signature;
            m_spritesCount = stream->getU32();
            m_offsetsPosition = stream->tell();
        }
        return true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load sprites from '%s': %s", stream->name(), e.what()));
        // Undoes a partial read, so that decodeSprite returns null instead of using half-filled
        // tables.
        m_spritesCount = 0;
        m_enciphered.clear();
        m_stream = nullptr;
        return false;
    }
}

bool SpriteManager::loadContainer(const std::string& file)
{
    const FileStreamPtr stream = openLogged(file);
    return stream && readContainer(stream);
}

bool SpriteManager::readContainer(const FileStreamPtr& stream)
{
    const std::string file = stream->name();
    try {
        if(stream->getU8() != 1) {
            g_logger.error(stdext::format("Invalid CWM file version - %s", file));
            return false;
        }
        // Each container overwrites this, so the last one read gives the size reported in HD mode.
        m_hdSpriteSize = stream->getU16();
        // The index reader answers the pictures; its count field is read here.
        const uint32_t indexStart = stream->tell();
        const uint32_t count = stream->getU32();
        stream->seek(indexStart);
        auto pictures = CWM::readIndexById(stream);
        // Adds up the count fields, duplicates included: containers of 100 and 50 sharing 10 ids
        // count 150 for 140 pictures.
        m_hdSpritesCount = m_hdSpritesCount + count;
        for(auto& [id, picture] : pictures)
            m_hdImages.try_emplace(uint32_t(id), std::move(picture));
        // Tests the running sum, so an empty container fails only when nothing was counted before
        // it.
        if(m_hdSpritesCount == 0) {
            g_logger.error(stdext::format("Failed to load sprites from '%s' - no sprites", file));
            return false;
        }
        return true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load sprites from '%s': %s", file, e.what()));
        return false;
    }
}

void SpriteManager::unload()
{
    std::lock_guard lock(m_mutex);
    const TablesClaim tables(m_tablesInUse, m_tablesWanted, TablesClaim::Wait);
    clearTables();
}

// The claim lasts for the whole decode, which keeps another request from moving the position of
// the shared stream.
ImagePtr SpriteManager::getSpriteImage(int id)
{
    // A load replacing the tables answers like the cleared tables would.
    const TablesClaim tables(m_tablesInUse, m_tablesWanted, TablesClaim::Try);
    if(!tables.held())
        return nullptr;
    if(m_hdMode) {
        if(id == 0 || !m_loaded)
            return nullptr;
        return decodeHDImage(uint32_t(id));
    }
    try {
        return decodeSprite(uint32_t(id));
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to get sprite id %d: %s", id, e.what()));
        return nullptr;
    }
}

ImagePtr SpriteManager::decodeSprite(uint32_t id)
{
    if(!m_enciphered.empty()) {
        const std::string_view entry = m_enciphered.deciphered(id, m_signature);
        if(entry.size() <= 3)
            return nullptr;
        return SpriteDecoding::decodeDeciphered(entry, m_spriteSize);
    }
    // Ids start at 1. A negative id arrives as a huge number, -1 as 4294967295, and fails the
    // upper bound for any smaller count.
    if(id == 0 || id > m_spritesCount || !m_stream)
        return nullptr;
    // With the table at 8, id 1 is at 8 and id 3 at 16. The sum is 64-bit because id 1073741823
    // would give 4294967296, which wraps to 0 in 32 bits.
    const uint64_t entry = m_offsetsPosition + uint64_t(id - 1) * 4;
    if(entry > UINT32_MAX)
        m_stream->throwError("seek failed");
    return SpriteDecoding::decodeClassicEntry(*m_stream, uint32_t(entry), m_spriteSize);
}

// Takes no claim itself, so a direct caller must keep loads and unloads away meanwhile.
ImagePtr SpriteManager::decodeHDImage(uint32_t id) const
{
    const auto it = m_hdImages.find(id);
    if(it == m_hdImages.end())
        return nullptr;
    try {
        return Image::loadPng(reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size());
    } catch(const std::exception&) {
        // A picture that fails to decode looks like an unknown id to the caller, and nothing is
        // logged.
        return nullptr;
    }
}

bool SpriteManager::setHDMode(bool enabled)
{
    // The exchange sets the mode and learns the old one in a single step; textures are released
    // only on a real change, as they hold pictures of the other mode.
    if(m_hdMode.exchange(enabled) == enabled)
        return false;
    g_things.releaseAllTextures();
    return true;
}
