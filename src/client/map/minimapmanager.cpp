#include "minimapmanager.h"

#include <client/things/clientglobalorder.h>

#include <framework/core/configmanager.h>
#include <framework/core/resourcemanager.h>
#include <framework/stdext/string.h>

#include <future>

VK_CLIENT_GLOBAL(MinimapManager) MinimapManager g_minimapManager;

namespace {

// Absent, empty, "true" or "1": the HD minimap is shown when one exists.
bool settingChoosesHd()
{
    const ConfigPtr settings = g_configs.getSettings();
    const std::string value = settings ? settings->getValue("hd-minimap") : std::string();
    return value.empty() || value == "true" || value == "1";
}

} // namespace

MinimapManager::~MinimapManager()
{
    if(m_casual)
        setMinimapRecordSource(nullptr);
    dropHd();
    m_current = nullptr;
    m_casual.reset();
}

void MinimapManager::dropHd()
{
    if(!m_hd)
        return;
    // A load not yet started will do nothing; one running ends at its next container.
    m_hd->stopLoading();
    if(m_current.load() == m_hd.get())
        m_current = m_casual.get();
    m_hd.reset();
    m_loadingTask = {};
}

void MinimapManager::init()
{
    const std::string dir = ContainerPath;
    const std::string folder = dir.substr(0, dir.rfind('/'));
    const std::vector<std::string> entries = g_resources.listDirectoryFiles(folder);

    m_current = nullptr;
    m_hdMode = false;
    // A second init starts over: no HD minimap of the first one stays.
    dropHd();
    m_casual = std::make_unique<MinimapCasual>();
    m_casual->initFramebuffer();
    m_casual->initWorkerThereads();

    for(const std::string& name : entries) {
        if(stdext::ends_with(name, "cwm") || stdext::ends_with(name, "cwm.enc")) {
            m_hd = std::make_shared<MinimapHD>();
            m_hd->initFramebuffer();
            m_hd->initWorkerThereads();
            break;
        }
    }

    m_current = m_casual.get();
    setMinimapRecordSource(&m_recordSource);
    if(!m_hd)
        return;
    if(settingChoosesHd()) {
        m_current = m_hd.get();
        m_hdMode = true;
    }
    // A task of its own: on the asynchronous dispatcher's one worker the load
    // would hold back every path search queued behind it.
    std::shared_ptr<MinimapHD> hd = m_hd;
    m_loadingTask = std::async(std::launch::async, [hd] { return hd->loadImages(ContainerPath); }).share();
}

void MinimapManager::terminate()
{
    // The HD minimap first: it ends its load before it lets go.
    if(m_hd)
        m_hd->terminate();
    if(m_casual)
        m_casual->terminate();
}

void MinimapManager::clean()
{
    forEach([](Minimap& minimap) { minimap.clean(); });
}

bool MinimapManager::loadVkmm(const std::string& fileName)
{
    if(!m_casual)
        return false;
    const bool casual = m_casual->loadVkmm(fileName);
    const bool hd = !m_hd || m_hd->loadVkmm(fileName);
    return casual && hd;
}

void MinimapManager::saveVkmm(const std::string& fileName)
{
    std::lock_guard lock(m_saveMutex);
    if(m_casual)
        m_casual->saveVkmm(fileName);
    if(m_hd) {
        m_hd->saveVkmm(fileName);
        m_hd->saveMinimap();
    }
}

void MinimapManager::saveMinimap()
{
    forEach([](Minimap& minimap) { minimap.saveMinimap(); });
}

void MinimapManager::setFullMinimapView()
{
    forEach([](Minimap& minimap) { minimap.setFullView(); });
}

void MinimapManager::setNormalMinimapView()
{
    forEach([](Minimap& minimap) { minimap.setNormalView(); });
}

void MinimapManager::updateTile(const Position& position, const TilePtr& tile)
{
    forEach([&](Minimap& minimap) {
        minimap.updateTile(position, tile);
        minimap.afterTileUpdate();
    });
}

const MinimapTile* MinimapManager::getTile(const Position& position)
{
    return m_casual ? m_casual->getTile(position) : &MinimapRecordStore::defaultTile();
}

MinimapTile MinimapManager::copyTile(const Position& position)
{
    return m_casual ? m_casual->copyTile(position) : MinimapRecordStore::defaultTile();
}

void MinimapManager::toggleMinimapKind()
{
    if(m_hdMode) {
        m_current = m_casual.get();
        m_hdMode = false;
    } else if(m_hd) {
        m_current = m_hd.get();
        m_hdMode = true;
    }
}
