#pragma once

#include "minimapcasual.h"
#include "minimaphd.h"
#include "minimaprecords.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>

// Owns the minimaps: the casual one always (after init), the HD one when the
// minimap folder holds a container; says which one the widget shows and
// forwards the map's square changes and the scripts' calls to both.
class MinimapManager
{
public:
    static constexpr const char* ContainerPath = "/data/minimap/minimap.cwm";

    MinimapManager() = default;
    ~MinimapManager();
    MinimapManager(const MinimapManager&) = delete;
    MinimapManager& operator=(const MinimapManager&) = delete;

    // Start-up: the minimaps, the current one, the HD images' load; the
    // manager becomes the map's source of minimap records.
    void init();
    // Shutdown: the HD minimap (its load ended first), then the casual one.
    void terminate();

    // The script operations; before init they act as without a casual minimap.
    void clean();
    bool loadVkmm(const std::string& fileName);
    void saveVkmm(const std::string& fileName);
    void saveMinimap();
    bool isHdMod() const { return m_hdMode; }
    void setFullMinimapView();
    void setNormalMinimapView();
    bool isLoaded() const { return !m_hd || m_hd->isLoaded(); }
    uint8_t getLoadingProgressPercent() const { return m_hd ? m_hd->getProgress() : 100; }

    // Whether any minimap takes square changes.
    bool hasMinimap() const { return m_casual || m_hd; }
    // Every change of a square's contents, with the tile now there or null.
    void updateTile(const Position& position, const TilePtr& tile);
    // The casual record, or the default one; processing thread.
    const MinimapTile* getTile(const Position& position);
    // The same by value from any thread (the casual minimap's lock).
    MinimapTile copyTile(const Position& position);

    // The minimap the widget draws; null before init.
    Minimap* getCurrent() const { return m_current.load(std::memory_order_acquire); }
    // The widget's kind toggle: HD to casual, or casual to HD when one exists.
    void toggleMinimapKind();

    MinimapCasual* getCasual() const { return m_casual.get(); }
    MinimapHD* getHd() const { return m_hd.get(); }

private:
    friend class MinimapManagerAccess; // tests

    // What the map's path search reads: getTile, and the casual minimap's copyTile.
    class RecordSource : public MinimapRecordSource
    {
    public:
        explicit RecordSource(MinimapManager& manager) : m_manager(manager) {}
        const MinimapTile& getTile(const Position& position) override { return *m_manager.getTile(position); }
        MinimapTile copyTile(const Position& position) override { return m_manager.copyTile(position); }

    private:
        MinimapManager& m_manager;
    };

    void dropHd();
    // The casual minimap, then the HD one, where present.
    template<class F>
    void forEach(F&& function)
    {
        if(m_casual)
            function(*m_casual);
        if(m_hd)
            function(*m_hd);
    }

    std::shared_future<bool> m_loadingTask;
    // Shared with the load task, which may outlive a replaced minimap.
    std::shared_ptr<MinimapHD> m_hd;
    std::unique_ptr<MinimapCasual> m_casual;
    std::atomic<bool> m_hdMode{false};
    std::atomic<Minimap*> m_current{nullptr};
    std::mutex m_saveMutex;
    RecordSource m_recordSource{*this};
};

extern MinimapManager g_minimapManager;
