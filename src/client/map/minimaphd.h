#pragma once

#include "minimap.h"

#include <framework/core/cwm.h>
#include <framework/core/filestream.h>
#include <framework/graphics/framebuffer.h>
#include <framework/graphics/image.h>
#include <framework/stdext/size.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

// (w, h) shrunk into the bound keeping its aspect, rounding half away from zero.
Size fitKeepingAspect(const Size& size, const Size& bound);

// The minimap of prepared images (8 pixels per square) from the containers
// of the minimap folder. The images stay PNG bytes; a worker thread keeps
// the window around the camera as textures and queues its render into the
// next of three frame buffers, which the main loop fills; draw shows the
// latest one.
class MinimapHD : public Minimap
{
public:
    static constexpr int PixelsPerSquare = 8;
    static constexpr int MaxFrameBufferSize = 4096;

    MinimapHD();
    ~MinimapHD() override;

    void terminate() override;
    // Worker thread only.
    void update(const Position& camera, const Rect& screenRect, float scale, bool force) override;
    void draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color& color,
              const std::string& shader) override;
    Position getTilePosition(const Point& point, const Rect& screenRect, const Position& mapCenter, float scale) override;
    Rect getTileRect(const Position& position, const Rect& screenRect, const Position& mapCenter, float scale) override;
    void updateTile(const Position& position, const TilePtr& tile) override;
    bool loadVkmm(const std::string&) override { return true; }
    void saveVkmm(const std::string&) override {}
    bool isHdMinimap() override { return true; }
    void setFullView() override;
    void setNormalView() override;
    void afterLoad() override {}
    void saveMinimap() override {}
    void initFramebuffer() override;
    void initWorkerThereads() override;
    void afterTileUpdate() override {}
    // Within the area the images of the position's floor cover; unchanged
    // before the images have loaded or for a floor outside 0..15.
    Position clampPosition(const Position& position) override;

    // Reads every container of the file's folder; any thread, once. Ends
    // early, with false, once stopLoading was called.
    bool loadImages(const std::string& fileName);
    // One container from an open stream (path names it in the log): false for
    // a version that ends the whole load; read errors are thrown.
    bool readContainer(const FileStreamPtr& in, const std::string& path);
    // Makes a running load end soon and waits for it; later loads do nothing.
    void stopLoading();

    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    uint8_t getProgress() const { return m_progress.load(std::memory_order_acquire); }

    // The part of a frame buffer that a view shows; empty before the images have loaded.
    Rect getSourceRect(float scale, const Position& camera, const Rect& screenRect) const;

private:
    friend class MinimapHDAccess; // tests

    using Column = std::deque<TexturePtr>;

    // Shared with the frame-buffer creation that runs on the graphics thread.
    struct FrameState
    {
        std::mutex mutex;
        std::array<FrameBufferPtr, 3> frameBuffers;
        int index = 0;
        FrameBufferPtr ready;
        bool pending = false;
        // Counts the draws' requests: one made during an update stays pending.
        uint64_t requests = 0;
        Position camera{65535, 65535, 255};
        Rect screenRect;
        float scale = 1.0f;
        Rect sourceRect;
        std::atomic<int> frameBufferSize{0};
    };

    // Loaded, with at least one container of a usable image size.
    bool hasImages() const;
    void workerLoop();
    void rebuildGrid(int cx, int cy);
    void scrollRows(int dx, int dy);
    void scrollColumns(int dx, int cy);
    void renderGrid();
    bool isImageMissing(int x, int y) const;
    ImagePtr decodeImage(int x, int y) const;
    TexturePtr textureAt(int x, int y) const;
    Column makeColumn(int x, int cy) const;
    bool readContainer(const std::string& path);
    static uint64_t imageKey(int x, int y) { return uint64_t(uint32_t(y)) << 32 | uint32_t(x); }

    // Published by the loader with release once the images, the sizes and the
    // corners are stored; nothing reads those before.
    std::atomic<bool> m_loaded{false};
    std::atomic<uint8_t> m_progress{0};
    std::mutex m_loadMutex;
    std::condition_variable m_loadEnded;
    bool m_loading = false;
    bool m_loadStarted = false;
    bool m_stopLoading = false;
    int m_imageSize = 0;
    int m_squaresPerImage = 0;
    std::array<std::unordered_map<uint64_t, CWM::Blob>, MinimapRecordStore::Floors> m_images;
    std::array<Point, MinimapRecordStore::Floors> m_minCorner{};
    std::array<Point, MinimapRecordStore::Floors> m_maxCorner{};

    // The worker's: the grid and the geometry of the last update.
    std::mutex m_updateMutex;
    std::deque<Column> m_grid;
    Rect m_lastScreenRect;
    float m_lastScale = 1.0f;
    std::atomic<int> m_gridColumns{0};
    std::atomic<int> m_gridRows{0};
    int m_gridCentreX = -1;
    int m_gridCentreY = -1;
    int m_floor = -1;
    int m_clampedX = 0;
    int m_clampedY = 0;
    std::atomic<bool> m_gridSizeChanged{true};
    std::atomic<bool> m_rebuildNeeded{true};
    bool m_fullView = false;

    std::shared_ptr<FrameState> m_frames = std::make_shared<FrameState>();

    std::atomic<bool> m_stopWorker{false};
    std::thread m_worker;
};
