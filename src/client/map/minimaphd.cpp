/*
 * Draws a minimap from PNG images kept in container files. A loader files their undecoded bytes by
 * floor and grid place, and publishes them once all are read. Each draw leaves its camera, view
 * and scale as a request in the shared frame state; the worker thread picks it up, moves its grid
 * of textures to that camera, queues a render into the next frame buffer and stores which part of
 * it the following draws show. Nothing appears until the graphics thread has created the buffers
 * and the load has finished. Where both are needed, the update lock is taken before the frame
 * lock.
 */
#include "minimaphd.h"
#include "minimapmanager.h"

#include <client/things/featureset.h>
#include <framework/core/cwm.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/mainthreaddrawqueue.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include <lodepng.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>

namespace {

const Rect EmptyRect(0, 0, 0, 0);
const Position InvalidPosition(65535, 65535, 255);

bool isContainer(const std::string& name)
{
    return stdext::ends_with(name, "cwm") || stdext::ends_with(name, "cwm.enc");
}

// Accepts text only if the whole of it is one number that fits an int: "12" passes, "12a" fails
// because parsing stops before the end. On failure value may already hold the leading digits, so
// callers must not use it.
bool parseInt(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// "X_Y_Z.ext": the image's column, row and floor.
bool parseImageName(const std::string& name, int& x, int& y, int& z)
{
    // There must be exactly two underscores: "31_32_7.png" gives x 31, y 32 and z 7, while
    // "31_32.png" and "1_2_3_4.png" are refused.
    const size_t first = name.find('_');
    if(first == std::string::npos)
        return false;
    const size_t second = name.find('_', first + 1);
    if(second == std::string::npos || name.find('_', second + 1) != std::string::npos)
        return false;
    const std::string third = name.substr(second + 1);
    // The floor ends at the first dot after the second underscore. Without a dot find returns npos
    // and substr takes the whole rest, so "31_32_7" is read as well.
    return parseInt(name.substr(0, first), x) && parseInt(name.substr(first + 1, second - first - 1), y) &&
           parseInt(third.substr(0, third.find('.')), z);
}

} // namespace

// Only the longer side is compared with the bound, which is enough for the square bounds used
// here: the shorter side then fits too. 800x400 in 200x200 takes the first branch and becomes
// 200x100; 100x50 comes back unchanged.
Size fitKeepingAspect(const Size& size, const Size& bound)
{
    const int w = size.width(), h = size.height();
    const int bw = bound.width(), bh = bound.height();
    if(h < w && bw < w)
        return Size(bw, std::min(int(std::round(float(h) / float(w) * float(bw))), bw));
    if(w <= h && bh < h)
        return Size(std::min(int(std::round(float(w) / float(h) * float(bh))), bh), bh);
    return size;
}

// The low corners start at the largest int so that the first image read on a floor replaces them
// through std::min.
MinimapHD::MinimapHD() { m_minCorner.fill(Point(INT_MAX, INT_MAX)); }

// The load and the worker both use this object's members, so both must have ended before those go.
// A std::thread that is still joinable when destroyed would also end the program.
MinimapHD::~MinimapHD()
{
    stopLoading();
    m_stopWorker = true;
    if(m_worker.joinable())
        m_worker.join();
}

void MinimapHD::initFramebuffer()
{
    // The event holds the frame state itself, not this object, so it can still run after the
    // minimap has been destroyed.
    const std::shared_ptr<FrameState> frames = m_frames;
    graphicsDispatcher.addEvent("createMinimapFrameBuffer", [frames] {
        std::lock_guard lock(frames->mutex);
        frames->frameBufferSize = std::min(g_graphics.getMaxTextureSize(), MaxFrameBufferSize);
        for(FrameBufferPtr& frameBuffer : frames->frameBuffers)
            frameBuffer = FrameBuffer::create();
        frames->index = 0;
        // A non-null ready is what lets draw and update past their first check, so it is set
        // together with the buffers and their size under one lock.
        frames->ready = frames->frameBuffers[0];
    });
}

void MinimapHD::initWorkerThereads()
{
    // A repeated call ends the old worker first, since assigning to a joinable std::thread ends
    // the program. The stop flag is cleared only after the join; otherwise the old loop could miss
    // it and the join would not return.
    if(m_worker.joinable()) {
        m_stopWorker = true;
        m_worker.join();
    }
    m_stopWorker = false;
    m_worker = std::thread([this] { workerLoop(); });
}

void MinimapHD::workerLoop()
{
    while(true) {
        bool pending;
        uint64_t request;
        Position camera;
        Rect screenRect;
        float scale;
        {
            // The request is copied under the lock and worked on without it, so draw never waits
            // for image decoding.
            std::lock_guard lock(m_frames->mutex);
            pending = m_frames->pending;
            request = m_frames->requests;
            camera = m_frames->camera;
            screenRect = m_frames->screenRect;
            scale = m_frames->scale;
        }
        if(m_stopWorker)
            break;
        if(pending) {
            // An exception leaving the thread function would end the program. After a failure
            // pending stays set, and the next pass tries again.
            try {
                // The casual minimap renders nothing; only this object is touched here.
                if(g_minimapManager.getCurrent() == this)
                    update(camera, screenRect, scale, false);
                // Uses the position and floor stored by the last update that got that far, so the
                // shown part matches the grid and not merely the requested camera.
                const Rect source = getSourceRect(scale, Position(m_clampedX, m_clampedY, int16_t(m_floor)), screenRect);
                std::lock_guard lock(m_frames->mutex);
                m_frames->sourceRect = source;
                // If draw made request 8 while request 7 was being handled, the counts differ and
                // pending stays set, so the next pass handles 8 and the newest camera is not lost.
                if(m_frames->requests == request)
                    m_frames->pending = false;
            } catch(const std::exception& e) {
                g_logger.error(stdext::format("HD minimap update failed: %s", e.what()));
            } catch(...) {
                g_logger.error("HD minimap update failed");
            }
        }
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(2));
    }
}

// The load is ended first, as it could otherwise set m_loaded again after it is cleared here. The
// update lock then waits for a running update, which uses the grid and the buffers. The worker
// itself keeps running until the destructor, but with ready null its updates return at once.
void MinimapHD::terminate()
{
    stopLoading();
    m_loaded.store(false, std::memory_order_release);
    m_progress = 0;
    std::lock_guard updateLock(m_updateMutex);
    {
        std::lock_guard lock(m_frames->mutex);
        m_frames->frameBuffers = {};
        m_frames->ready = nullptr;
    }
    m_grid.clear();
}

void MinimapHD::stopLoading()
{
    // Waits until a running load has left loadImages, so it must not be called from the loading
    // thread, which would wait for itself. With no load running it returns immediately.
    std::unique_lock lock(m_loadMutex);
    m_stopLoading = true;
    m_loadEnded.wait(lock, [this] { return !m_loading; });
}

bool MinimapHD::loadImages(const std::string& fileName)
{
    {
        std::lock_guard lock(m_loadMutex);
        if(m_stopLoading || m_loadStarted)
            return false;
        m_loadStarted = true;
        m_loading = true;
    }
    // Its destructor marks the load as ended on each way out: success, early return or exception.
    // Notifying under the lock keeps a woken stopLoading from returning, and its caller from
    // destroying the condition variable, before notify_all is done.
    struct LoadEnd
    {
        MinimapHD& hd;
        ~LoadEnd()
        {
            std::lock_guard lock(hd.m_loadMutex);
            hd.m_loading = false;
            hd.m_loadEnded.notify_all();
        }
    } loadEnd{*this};

    try {
        // Only the folder part of the name matters: every container found there is read, whichever
        // file was named.
        const size_t slash = fileName.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string() : fileName.substr(0, slash);
        std::vector<std::string> containers;
        for(const std::string& name : g_resources.listDirectoryFiles(dir)) {
            if(isContainer(name))
                containers.push_back(name);
        }
        m_minCorner.fill(Point(INT_MAX, INT_MAX));

        size_t done = 0;
        for(const std::string& name : containers) {
            {
                // The stop request is looked at between containers, so stopLoading waits at most
                // for the one being read.
                std::lock_guard lock(m_loadMutex);
                if(m_stopLoading)
                    return false;
            }
            // A listed enciphered container is opened by its own name.
            const std::string path =
                stdext::ends_with(name, "cwm.enc") ? dir + "/" + name : g_resources.guessFilePath(dir + "/" + name, "cwm");
            if(g_resources.fileExists(path) && !readContainer(path))
                return false;
            // A container whose file does not exist is skipped but still counted, so the progress
            // reaches its end. With 1 of 3 done the percentage is 33.3, stored as 33.
            ++done;
            const double percent = double(done) / double(containers.size()) * 100.0;
            m_progress.store(uint8_t(std::min(100.0, std::trunc(percent))), std::memory_order_release);
        }
        afterLoad();
        // Also covers a folder without containers, where the loop never sets the progress.
        m_progress.store(100, std::memory_order_release);
        // Has to come after all writes of images, sizes and corners: a thread that sees true
        // through isLoaded is then sure to see those as well.
        m_loaded.store(true, std::memory_order_release);
        return true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load minimap images - exception: %s", e.what()));
    } catch(...) {
        g_logger.error("Failed to load minimap images - exception: unknown");
    }
    return false;
}

bool MinimapHD::readContainer(const std::string& path)
{
    return readContainer(g_resources.openFile(path, g_features.has(feature::StreamedFiles)), path);
}

bool MinimapHD::readContainer(const FileStreamPtr& in, const std::string& path)
{
    // The stream is read strictly in order: a version byte, the image size as 16 bits, then the
    // index. Reading or skipping a field out of turn would shift all that follows.
    if(in->getU8() != 1) {
        g_logger.error(stdext::format("Minimap: Invalid CWM file version - %s", path));
        return false;
    }
    const int imageSize = in->getU16();
    // Fewer than 8 pixels hold no square: nothing could be placed or drawn.
    if(imageSize < PixelsPerSquare) {
        g_logger.error(stdext::format("Minimap: Invalid image size %d - %s", imageSize, path));
        return true;
    }
    // One image size serves the whole grid, so the containers are expected to agree on it; the
    // last one read decides. Images of 512 pixels hold 64 squares a side.
    m_imageSize = imageSize;
    m_squaresPerImage = imageSize / PixelsPerSquare;
    m_gridSizeChanged = true;
    const auto index = CWM::readIndexByName(in);
    if(index.empty()) {
        g_logger.error(stdext::format("Failed to load minimap images from '%s' - no sprites", path));
        return true;
    }
    for(const auto& [name, bytes] : index) {
        int x, y, z;
        // Entries with other names or floors are passed over without failing the container.
        if(!parseImageName(name, x, y, z) || !MinimapRecordStore::isFloor(z))
            continue;
        // An image with the same column, row and floor in a later container replaces the earlier
        // one.
        m_images[size_t(z)][imageKey(x, y)] = bytes;
        // Corners are counted in map squares and mark an image's first square: column 31 with 64
        // squares per image gives 1984. The high corner is thus the first square of the farthest
        // image, not its last.
        const int cornerX = x * m_squaresPerImage, cornerY = y * m_squaresPerImage;
        Point& high = m_maxCorner[size_t(z)];
        Point& low = m_minCorner[size_t(z)];
        high = Point(std::max(high.x, cornerX), std::max(high.y, cornerY));
        low = Point(std::min(low.x, cornerX), std::min(low.y, cornerY));
    }
    return true;
}

Position MinimapHD::clampPosition(const Position& position)
{
    if(!isLoaded() || !MinimapRecordStore::isFloor(position.z))
        return position;
    const Point& low = m_minCorner[size_t(position.z)];
    const Point& high = m_maxCorner[size_t(position.z)];
    // The upper limit is applied last and wins. This matters on a floor without images, where low
    // is still INT_MAX and lies above high, a case std::clamp does not allow. With low 1984 and
    // high 2048, x 3000 becomes 2048.
    return Position(std::min(std::max(position.x, low.x), high.x), std::min(std::max(position.y, low.y), high.y), position.z);
}

// isLoaded comes first because its acquire makes reading the size valid. A load can succeed with
// no usable container, leaving zero squares per image, by which update and getSourceRect would
// otherwise divide.
bool MinimapHD::hasImages() const { return isLoaded() && m_squaresPerImage > 0; }

// Works in frame buffer pixels: the view's size is divided by the scale, centred in the grid and
// then shifted by the camera's place within its image. Rect edges are inclusive, hence the +1 and
// -1 terms.
Rect MinimapHD::getSourceRect(float scale, const Position& camera, const Rect& screenRect) const
{
    if(!hasImages())
        return EmptyRect;
    const float perPixel = 1.0f / scale;
    const int width = screenRect.right() - screenRect.left() + 1, height = screenRect.bottom() - screenRect.top() + 1;
    // Bounds the shown part by the largest buffer less five images: 4096 with images of 512 pixels
    // leaves 1536.
    const int limit = m_frames->frameBufferSize - 5 * m_imageSize;
    const Size shown = fitKeepingAspect(Size(int(std::ceil(float(width) * perPixel)), int(std::ceil(float(height) * perPixel))),
                                        Size(limit, limit));
    const int m = shown.width(), l = shown.height();
    const int columns = m_gridColumns, rows = m_gridRows;
    const int x1 = m_imageSize * columns / 2 - (m - 1) / 2;
    const int y1 = m_imageSize * rows / 2 - (l - 1) / 2;
    // The unsigned remainder cannot be negative: with 64 squares, camera.x 3 gives 62 where a
    // signed one would give -2.
    const uint32_t squares = uint32_t(m_squaresPerImage);
    // With an odd number of columns the buffer's centre is the middle of the camera's image, with
    // an even number its left edge, so half an image is added. For images of 512 pixels and an
    // offset of 35 squares, 5 columns give 1280 + 35 * 8 = 1560 and 4 columns give 1024 + 67 * 8 =
    // 1560, the same spot.
    const int ox = int(uint32_t(camera.x - 5) % squares + (columns % 2 == 0 ? squares / 2 : 0));
    const int oy = int(uint32_t(camera.y - 5) % squares + (rows % 2 == 0 ? squares / 2 : 0));
    const int shiftX = PixelsPerSquare * ox + 12, shiftY = PixelsPerSquare * oy + 12;
    return Rect(Point(x1 + shiftX, y1 + shiftY), Point(x1 + m - 1 + shiftX, y1 + l - 1 + shiftY));
}

void MinimapHD::update(const Position& camera, const Rect& screenRect, float scale, bool)
{
    // Held for the whole update, so terminate cannot clear the grid or release the buffers in the
    // middle of it.
    std::lock_guard updateLock(m_updateMutex);
    int frameBufferSize;
    {
        std::lock_guard lock(m_frames->mutex);
        if(!m_frames->ready)
            return;
        frameBufferSize = m_frames->frameBufferSize;
    }
    // The images, their size and the corners exist only once loaded.
    if(!hasImages())
        return;

    const Position clamped = clampPosition(camera);
    m_clampedX = clamped.x;
    m_clampedY = clamped.y;
    if(screenRect != m_lastScreenRect || scale != m_lastScale) {
        m_lastScreenRect = screenRect;
        m_lastScale = scale;
        const float width = float(screenRect.right() - screenRect.left() + 1), height = float(screenRect.bottom() - screenRect.top() + 1);
        // Images needed to cover the view, plus three spare so that small moves stay inside the
        // grid: 200 pixels at scale 1 with images of 512 give 1 + 3 = 4 columns.
        const Size wanted(int(std::ceil(width / float(m_imageSize) / scale)) + 3, int(std::ceil(height / float(m_imageSize) / scale)) + 3);
        // The grid must fit into one frame buffer: 4096 / 512 allows 8 images a side.
        const int fit = frameBufferSize / m_imageSize;
        const Size grid = fitKeepingAspect(wanted, Size(fit, fit));
        if(grid.width() != m_gridColumns || grid.height() != m_gridRows) {
            m_gridColumns = grid.width();
            m_gridRows = grid.height();
            m_gridSizeChanged = true;
        }
    }
    // exchange reads and clears in one step, so a change flagged by another thread in between is
    // not lost.
    if(m_gridSizeChanged.exchange(false))
        m_rebuildNeeded = true;

    // Column and row of the image at the camera: 1000 gives 995 / 64 = 15. The 5 subtracted here
    // must match the one in getSourceRect, or the grid and the shown part drift apart.
    const int cx = (int(uint16_t(m_clampedX)) - 5) / m_squaresPerImage;
    const int cy = (int(uint16_t(m_clampedY)) - 5) / m_squaresPerImage;
    // Such positions would lie before the first image. m_rebuildNeeded is still set at this point,
    // so a due rebuild happens at the next usable position.
    if(m_clampedX <= 4 || m_clampedY <= 4)
        return;
    // The grid holds the images of a single floor, so a change of floor makes all of them stale.
    // m_floor must be stored before any texture is made, because the image lookup uses it.
    if(camera.z != m_floor)
        m_rebuildNeeded = true;
    m_floor = camera.z;

    const int columns = m_gridColumns, rows = m_gridRows;
    bool forced = false;
    int dx, dy;
    if(m_rebuildNeeded.exchange(false)) {
        // Steps as large as the grid fail the scroll test below and so lead to rebuildGrid.
        dx = columns;
        dy = rows;
        forced = true;
    } else {
        dx = cx - m_gridCentreX;
        dy = cy - m_gridCentreY;
    }
    // A jump across the whole grid rebuilds it instead of scrolling every step.
    if(std::abs(dx) < columns && std::abs(dy) < rows) {
        // Rows go first: scrollRows still works on the old columns, and scrollColumns then adds
        // columns already centred on the new row cy. Both read the old centre, so it is replaced
        // only at the end.
        if(dy != 0)
            scrollRows(dx, dy);
        if(dx != 0)
            scrollColumns(dx, cy);
    } else {
        rebuildGrid(cx, cy);
    }
    // A forced rebuild can leave the centre where it was, for example on a change of floor, and
    // still needs a render.
    if(cx != m_gridCentreX || cy != m_gridCentreY || forced)
        renderGrid();
    m_gridCentreX = cx;
    m_gridCentreY = cy;
}

bool MinimapHD::isImageMissing(int x, int y) const
{
    // m_floor is -1 until the first update, so the floor check also guards the array index.
    // decodeImage relies on this test before it calls at.
    if(x < 0 || y < 0 || !MinimapRecordStore::isFloor(m_floor))
        return true;
    const auto& images = m_images[size_t(m_floor)];
    return images.find(imageKey(x, y)) == images.end();
}

// Returns null for an image that is absent, unreadable or too large. The header is inspected
// first, so the size is known before memory for the pixels is taken.
ImagePtr MinimapHD::decodeImage(int x, int y) const
{
    if(isImageMissing(x, y))
        return nullptr;
    const CWM::Blob& png = m_images[size_t(m_floor)].at(imageKey(x, y));
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    unsigned width = 0, height = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    const unsigned inspected = lodepng_inspect(&width, &height, &state, bytes, png.size());
    lodepng_state_cleanup(&state);
    // A damaged header must not make the worker allocate more than a frame buffer holds.
    const int side = m_frames->frameBufferSize > 0 ? int(m_frames->frameBufferSize) : MaxFrameBufferSize;
    const uint64_t most = uint64_t(side) * uint64_t(side);
    // The product is formed in 64 bits: 65536 x 65536 would be 0 in 32 bits and pass the limit.
    if(inspected != 0 || width == 0 || height == 0 || uint64_t(width) * height > most)
        return nullptr;
    std::vector<unsigned char> pixels;
    // Output is forced to RGBA with 8 bits per channel, which matches the 4 bytes per pixel given
    // to Image.
    if(lodepng::decode(pixels, width, height, bytes, png.size(), LCT_RGBA, 8) != 0)
        return nullptr;
    return stdext::make_shared_object<Image>(Size(int(width), int(height)), 4, pixels.data());
}

TexturePtr MinimapHD::textureAt(int x, int y) const
{
    const ImagePtr image = decodeImage(x, y);
    return image ? stdext::make_shared_object<Texture>(image) : nullptr;
}

// An even row count yields one entry more than m_gridRows: 4 rows around 15 give 13 to 17.
// renderGrid draws the first four; the spare stays in step when scrolling. Missing images are kept
// as null, so an index still stands for its row.
MinimapHD::Column MinimapHD::makeColumn(int x, int cy) const
{
    Column column;
    const int rows = m_gridRows;
    for(int y = cy - rows / 2; y <= cy + rows / 2; ++y)
        column.push_back(textureAt(x, y));
    return column;
}

void MinimapHD::rebuildGrid(int cx, int cy)
{
    m_grid.clear();
    const int columns = m_gridColumns;
    for(int x = cx - columns / 2; x <= cx + columns / 2; ++x)
        m_grid.push_back(makeColumn(x, cy));
}

// Moves each column one row at a time, adding at one end and dropping at the other, so that only
// newly visible images are decoded and the column keeps its length. Dropped columns get null for
// the same reason.
void MinimapHD::scrollRows(int dx, int dy)
{
    const int columns = m_gridColumns, rows = m_gridRows;
    const int firstColumn = m_gridCentreX - columns / 2;
    const int count = int(m_grid.size());
    int firstRow = m_gridCentreY - rows / 2;
    for(int step = 0; step < std::abs(dy); ++step) {
        for(int c = 0; c < count; ++c) {
            Column& column = m_grid[size_t(c)];
            // Columns that the coming column move drops get no new images.
            const bool dropped = dx > 0 ? c < dx : c >= count + dx;
            const int x = firstColumn + c;
            if(dy > 0) {
                // The size is read before the push, so this is the row just past the last: a
                // column starting at 13 with 5 entries gets row 18.
                column.push_back(dropped ? nullptr : textureAt(x, firstRow + int(column.size())));
                column.pop_front();
            } else {
                column.push_front(dropped ? nullptr : textureAt(x, firstRow - 1));
                column.pop_back();
            }
        }
        firstRow += dy > 0 ? 1 : -1;
    }
}

// Adds whole columns on the side moved to and drops as many on the other, keeping the textures in
// between. cy is the new centre row, to line up with columns that scrollRows has already moved.
void MinimapHD::scrollColumns(int dx, int cy)
{
    const int columns = m_gridColumns;
    int firstColumn = m_gridCentreX - columns / 2;
    for(int step = 0; step < std::abs(dx); ++step) {
        if(dx > 0) {
            m_grid.push_back(makeColumn(firstColumn + int(m_grid.size()), cy));
            m_grid.pop_front();
            ++firstColumn;
        } else {
            m_grid.push_front(makeColumn(firstColumn - 1, cy));
            m_grid.pop_back();
            --firstColumn;
        }
    }
}

void MinimapHD::renderGrid()
{
    FrameBufferPtr target;
    int targetIndex;
    {
        std::lock_guard lock(m_frames->mutex);
        // Takes the buffer after the shown one, in the order 0, 1, 2, 0, so draw can go on using
        // the old one while this render is prepared.
        targetIndex = (m_frames->index + 1) % 3;
        target = m_frames->frameBuffers[size_t(targetIndex)];
    }
    if(!target)
        return;
    const int columns = m_gridColumns, rows = m_gridRows, size = m_imageSize;
    {
        // No frame buffer is drawn while its render is queued.
        std::scoped_lock lock(mainThreadDrawQueue.mutex, MinimapDrawState::frameBufferMutex);
        DrawQueue& queue = mainThreadDrawQueue.queue;
        // Discards whatever is still queued, so the main thread renders the newest grid and no
        // backlog builds up. The new items must stay in this order: resize, start, images, stop.
        queue.items.clear();
        queue.conditions.clear();
        queue.items.push_back(std::make_unique<DrawQueueItemFrameBufferResize>(Size(size * columns, size * rows), target));
        queue.items.push_back(std::make_unique<DrawQueueItemFrameBufferStart>(target, nullptr));
        // Both limits count: the grid may hold a spare column, or fewer than expected.
        for(int c = 0; c < columns && c < int(m_grid.size()); ++c) {
            const Column& column = m_grid[size_t(c)];
            for(int r = 0; r < rows && r < int(column.size()); ++r) {
                if(const TexturePtr& texture = column[size_t(r)])
                    queue.addTexturedRect(Rect(c * size, r * size, size, size), texture, Rect(0, 0, size, size));
            }
        }
        queue.items.push_back(std::make_unique<DrawQueueItemFrameBufferStop>(target));
    }
    std::lock_guard lock(m_frames->mutex);
    // terminate may have released the frame buffers meanwhile.
    if(m_frames->frameBuffers[size_t(targetIndex)] == target) {
        m_frames->ready = target;
        m_frames->index = targetIndex;
    }
}

// Only leaves a request and shows what is already there: buffer and source come from earlier
// updates, so the picture follows the camera with a short delay. The copied pointer keeps the
// buffer alive even if terminate releases it meanwhile.
void MinimapHD::draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color&, const std::string& shader)
{
    if(!screenRect.isValid())
        return;
    FrameBufferPtr frameBuffer;
    Rect source;
    {
        std::lock_guard lock(m_frames->mutex);
        if(!m_frames->ready)
            return;
        m_frames->pending = true;
        ++m_frames->requests;
        m_frames->camera = mapCenter;
        m_frames->screenRect = screenRect;
        m_frames->scale = scale;
        source = m_frames->sourceRect;
        frameBuffer = m_frames->ready;
    }
    if(shader == "elipsify")
        MinimapDrawState::setElipsifyRect(screenRect);
    bool hasTexture;
    {
        // The main thread replaces the texture while it resizes, under this lock.
        std::lock_guard lock(mainThreadDrawQueue.mutex);
        hasTexture = frameBuffer->getTexture() != nullptr;
    }
    // A buffer that has not been resized yet may have no texture, and then nothing is queued for
    // this frame.
    if(hasTexture && currentDrawQueue)
        currentDrawQueue->items.push_back(std::make_unique<DrawQueueItemFrameBufferDraw>(screenRect, source, frameBuffer, shader));
}

// Inverse of the view: scales the point from screen pixels to squares and measures from the
// centre. With a source and a view both 200 wide, 25 squares are shown; around 1000, offset 0
// gives 988 and offset 100 gives 1000. Before the images have loaded the source is empty and each
// point yields the centre.
Position MinimapHD::getTilePosition(const Point& point, const Rect& screenRect, const Position& mapCenter, float scale)
{
    if(!screenRect.isValid())
        return InvalidPosition;
    const Rect source = getSourceRect(scale, mapCenter, screenRect);
    const float gx = float(source.right() - source.left() + 1) * 0.125f;
    const float gy = float(source.bottom() - source.top() + 1) * 0.125f;
    const float width = float(screenRect.right() - screenRect.left() + 1), height = float(screenRect.bottom() - screenRect.top() + 1);
    const int x = int(float(point.x - screenRect.left()) * gx / width - (gx - 1.0f) * 0.5f + float(mapCenter.x));
    const int y = int(float(point.y - screenRect.top()) * gy / height - (gy - 1.0f) * 0.5f + float(mapCenter.y));
    return Position(uint16_t(x), uint16_t(y), mapCenter.z);
}

// Returns the whole view rectangle shifted by the position's distance from the centre, not a box
// the size of one square. With a source 256 wide and a view 512 wide a square takes 16 screen
// pixels, so 5 squares to the east shift it by 80.
Rect MinimapHD::getTileRect(const Position& position, const Rect& screenRect, const Position& mapCenter, float scale)
{
    if(!screenRect.isValid() || position.z != mapCenter.z)
        return EmptyRect;
    const Rect source = getSourceRect(scale, mapCenter, screenRect);
    // Before the images have loaded no squares are shown: the box stays centred.
    if(!source.isValid())
        return screenRect;
    const float width = float(screenRect.right() - screenRect.left() + 1), height = float(screenRect.bottom() - screenRect.top() + 1);
    const int dx = int(8.0f / float(source.right() - source.left() + 1) * width * float(position.x - mapCenter.x));
    const int dy = int(8.0f / float(source.bottom() - source.top() + 1) * height * float(position.y - mapCenter.y));
    Rect moved = screenRect;
    moved.translate(dx, dy);
    return moved;
}

void MinimapHD::updateTile(const Position& position, const TilePtr& tile)
{
    if(!MinimapRecordStore::isFloor(position.z))
        return;
    MinimapTile record = minimapTileOf(tile);
    // The tile's own colour is not kept: each record gets 255, while its other values come from
    // the tile. Nothing is redrawn.
    record.color = 255;
    m_records.store(position, record);
}

void MinimapHD::setFullView()
{
    // Repeated calls return here, so they do not force a rebuild. Otherwise the flag is picked up
    // by the worker's next update, not at once.
    if(m_fullView)
        return;
    m_fullView = true;
    m_rebuildNeeded = true;
}

void MinimapHD::setNormalView()
{
    if(!m_fullView)
        return;
    m_fullView = false;
    m_rebuildNeeded = true;
}
