/*
 * Runs the windowed program's two-thread main loop. Once the first events and the onRun script
 * callback have run on the main thread, run() starts a processing thread that polls sound, network
 * and events and records frames as draw queues. A FrameHandover carries those queues to the main
 * thread, which polls the window, waits until a frame is due, replays the queues and swaps
 * buffers. Both loops watch m_stopping, and run() joins the processing thread before it clears the
 * handover.
 */
#include "graphicalapplication.h"

#include <framework/core/adaptiverenderer.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>
#include "framehandover.h"
#include "framepanes.h"
#include <framework/core/stats.h>

#include <framework/graphics/glconstants.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/mainthreaddrawqueue.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/shadermanager.h>
#include <framework/graphics/statgraph.h>
#include <framework/graphics/textrendercache.h>
#include <framework/lua/luainterface.h>
#include <framework/net/connection.h>
#include <framework/platform/threadids.h>
#include <framework/platform/platformwindow.h>
#include <framework/sound/soundmanager.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>

#include <chrono>
#include <thread>

namespace {

// Timed zones of the two loops in g_stats.
constexpr int ProcessingZone = 1;
constexpr int MainZone = 2;

void sleepMillisecond(int zoneType, std::string_view zone)
{
    StatsScopeTimer timer(zoneType, zone);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void clearTarget(const Color& color)
{
    g_gl.ClearColor(color.r, color.g, color.b, color.a);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
}

// Divides the viewport by the scale and drops fractions: at scale 2 a 1365x768 viewport gives
// 682x384. The scale must not be zero; drawFrame calls this only above 1.
Size scaledResolution(float scale)
{
    const Size viewport = g_graphics.getViewportSize();
    const float inverse = 1.0f / scale;
    return Size(static_cast<int>(viewport.width() * inverse), static_cast<int>(viewport.height() * inverse));
}

} // namespace

// Starts a fresh queue on each call, so one already handed over is not recorded into again.
// Without a root widget the queue exists but stays empty.
void framepanes::record(Fw::DrawPane pane)
{
    currentDrawQueue = std::make_shared<DrawQueue>();
    if(const UIWidgetPtr root = g_ui.getRootWidget())
        root->draw(root->getRect(), pane);
}

// lastMap changes only when the frame has a map background queue; otherwise it keeps the earlier
// answer, which run() passes to the next take().
void framepanes::draw(const FrameQueues& frame, FrameBuffer& mapFrameBuffer, bool& lastMap)
{
    // The map goes into its own buffer before the frame's target is cleared, because it is drawn
    // from that buffer as a texture further down.
    if(frame.mapBackground && frame.mapBackground->hasFrameBuffer) {
        StatsScopeTimer timer(MainZone, "UpdateMap");
        mapFrameBuffer.resize(frame.mapBackground->frameBufferSize);
        mapFrameBuffer.bind();
        clearTarget(Color::black);
        frame.mapBackground->draw(0);
        mapFrameBuffer.release();
    }

    {
        StatsScopeTimer timer(MainZone, "Clear");
        clearTarget(Color::alpha);
    }
    if(frame.foreground) {
        StatsScopeTimer timer(MainZone, "DrawFirstForeground");
        frame.foreground->draw(1);
    }

    if(frame.mapBackground) {
        const DrawQueue& map = *frame.mapBackground;
        lastMap = map.hasFrameBuffer;
        if(lastMap) {
            StatsScopeTimer timer(MainZone, "DrawMapBackground");
            PainterShaderProgramPtr shader;
            if(!map.shader.empty())
                shader = g_shaders.getShader(map.shader);
            // With no shader the map is drawn plainly. The centre is the integer midpoint of the
            // destination: edges 100 and 579 give 339.
            if(shader) {
                currentPainter->setShaderProgram(shader);
                shader->bindMultiTextures();
                const Rect& dest = map.frameBufferDest;
                shader->setCenter(Point((dest.left() + dest.right()) / 2, (dest.top() + dest.bottom()) / 2));
                shader->setOffset(map.frameBufferSrc.topLeft());
            }
            if(mapFrameBuffer.getTexture())
                currentPainter->drawTexturedRect(map.frameBufferDest, mapFrameBuffer.getTexture(), map.frameBufferSrc);
            if(shader)
                currentPainter->setShaderProgram(nullptr);
        }
        if(frame.mapForeground) {
            StatsScopeTimer timer(MainZone, "DrawMapForeground");
            frame.mapForeground->draw(0);
        }
    }

    mainThreadDrawQueue.drawAndClear();

    if(frame.foreground) {
        StatsScopeTimer timer(MainZone, "DrawSecondForeground");
        frame.foreground->draw(2);
    }
}

// Connections are polled on both sides of the dispatcher, so work that events give them need not
// wait for the next round. run() calls this on the main thread before processingLoop takes it
// over.
void GraphicalApplication::pollProcessing()
{
    const int64_t start = g_clock.realMillis();
    g_sounds.poll();
    Connection::poll();
    g_dispatcher.poll();
    Connection::poll();
    frameStatGraphs[FrameStatProcessingPollTime].addValue(int(g_clock.realMillis() - start), true);
}

void GraphicalApplication::poll()
{
    const int64_t start = g_clock.realMillis();
    graphicsDispatcher.poll();
    TextRenderCache::poll();
    // Window messages are fetched only when more than 10000 microseconds have passed since the
    // last fetch ended: after one at 50000, a call at 60000 skips them and one at 60001 does not.
    if(g_clock.realMicros() - m_lastWindowPoll > 10000) {
        g_window.poll();
        m_lastWindowPoll = g_clock.realMicros();
    }
    frameStatGraphs[FrameStatGraphicsPollTime].addValue(int(g_clock.realMillis() - start), true);
}

void GraphicalApplication::run()
{
    m_running = true;
    m_lastWindowPoll = g_clock.realMicros();

    // The start-up scripts' first events still run on this thread.
    g_clock.update();
    pollProcessing();
    poll();
    g_clock.update();
    g_window.show();
    pollProcessing();
    poll();
    g_clock.update();

    // Called before the processing thread exists, so the script callback cannot overlap with that
    // thread's event handling.
    luaInterface.pop(luaInterface.callGlobalField("g_app", "onRun"));

    m_scaledFrameBuffer = FrameBuffer::create();
    m_mapFrameBuffer = FrameBuffer::create();
    if(currentPainter) {
        m_scaledFrameBuffer->resize(currentPainter->getResolution());
        m_mapFrameBuffer->resize(currentPainter->getResolution());
    }

    FrameHandover handover;
    FrameQueues frame;
    bool lastMap = false;
    int64_t frameDeadline = g_clock.realMicros();
    std::thread processing([this, &handover] { processingLoop(handover); });
    int64_t previousFrameEnd = g_clock.realMillis();

    while(!m_stopping) {
        g_clock.update();
        poll();

        if(!g_window.isVisible()) {
            sleepMillisecond(MainZone, "Sleep");
            g_adaptiveRenderer.setLastUpdate(g_clock.realMillis());
            continue;
        }

        // A limit of 100 gives an interval of 10000 microseconds; zero or less gives 0, which
        // means no pacing. A pending root resize skips the wait.
        const int maxFps = m_maxFps.load();
        const int64_t interval = maxFps > 0 ? 1000000 / maxFps : 0;
        if(g_clock.realMicros() < frameDeadline + interval && !m_rootResized) {
            sleepMillisecond(MainZone, "Sleep");
            continue;
        }

        // m_rootResized is cleared only after a take succeeds, so a resize request stays up
        // through failed attempts.
        if(!handover.take(frame, lastMap, m_rootResized)) {
            sleepMillisecond(MainZone, "Wait");
            continue;
        }

        g_adaptiveRenderer.newFrame();
        m_graphicsFrames.tick(g_clock.realMillis());
        m_rootResized = false;

        const int64_t now = g_clock.realMicros();
        // A slightly late frame keeps the rhythm, a very late one restarts it. From deadline 0
        // with interval 10000, drawing at 12000 stores 10000, so the next frame is due at 20000;
        // drawing at 25000 stores 25000, which avoids a burst of catch-up frames.
        const int64_t nextDeadline = frameDeadline + 2 * interval < now ? now : frameDeadline + interval;

        if(currentPainter)
            currentPainter->resetDrawCounters();
        drawFrame(frame, lastMap);
        if(currentPainter) {
            frameStatGraphs[FrameStatGpuCalls].addValue(int(currentPainter->getDrawCalls()));
            frameStatGraphs[FrameStatGpuDraws].addValue(int(currentPainter->getDrawVertices()));
        }

        {
            StatsScopeTimer timer(MainZone, "SwapBuffers");
            g_window.swapBuffers();
            g_graphics.checkForError("GraphicalApplication::run", __FILE__, __LINE__);
            const int64_t frameEnd = g_clock.realMillis();
            frameStatGraphs[FrameStatTotalFrameTime].addValue(int(frameEnd - previousFrameEnd));
            previousFrameEnd = frameEnd;
        }
        frameDeadline = nextDeadline;
    }

    // The processing thread reads m_stopping and uses the handover until it ends, so neither may
    // be reset before this join. Graphics events it left behind are then run before the buffers
    // are released.
    processing.join();
    graphicsDispatcher.poll();
    m_scaledFrameBuffer = nullptr;
    m_mapFrameBuffer = nullptr;
    currentDrawQueue = nullptr;
    m_running = false;
    m_stopping = false;
    frame = {};
    handover.clear();
}

void GraphicalApplication::drawFrame(const FrameQueues& frame, bool& lastMap)
{
    // Read once, so a scale changed during the frame cannot bind the scaled buffer without also
    // releasing it.
    const float scale = m_scale.load();
    if(scale > 1.0f) {
        StatsScopeTimer timer(MainZone, "SetupScaling");
        currentPainter->setResolution(scaledResolution(scale));
        m_scaledFrameBuffer->resize(currentPainter->getResolution());
        m_scaledFrameBuffer->bind();
    }

    framepanes::draw(frame, *m_mapFrameBuffer, lastMap);

    if(g_extras.debugRender) {
        StatsScopeTimer timer(MainZone, "DrawGraphs");
        drawFrameStatGraphs();
    }

    // The full viewport is restored before the buffer is stretched over it. The corners are
    // inclusive, hence the minus one: 1920x1080 runs from (0, 0) to (1919, 1079).
    if(scale > 1.0f) {
        StatsScopeTimer timer(MainZone, "DrawScaled");
        m_scaledFrameBuffer->release();
        currentPainter->setResolution(g_graphics.getViewportSize());
        clearTarget(Color::alpha);
        const Size resolution = currentPainter->getResolution();
        m_scaledFrameBuffer->draw(Rect(Point(0, 0), Point(resolution.width() - 1, resolution.height() - 1)));
    }
}

// Claims dispatcherThreadId while it runs and gives it back to the graphics thread after a last
// dispatcher poll.
void GraphicalApplication::processingLoop(FrameHandover& handover)
{
    dispatcherThreadId = std::this_thread::get_id();
    while(!m_stopping) {
        m_processingFrames.tick(g_clock.realMillis());
        g_clock.update();
        pollProcessing();
        g_clock.update();

        const bool paced = m_maxFps.load() > 0;
        // While a frame is still pending nothing new is recorded, but events, network and sound go
        // on being polled between the short sleeps.
        if(handover.isFramePending(paced)) {
            sleepMillisecond(ProcessingZone, "Sleep");
            continue;
        }

        const int64_t recordStart = g_clock.realMillis();
        DrawQueuePtr mapBackground;
        {
            StatsScopeTimer timer(ProcessingZone, "DrawMapBackground");
            framepanes::record(Fw::MapBackgroundPane);
            mapBackground = currentDrawQueue;
        }
        {
            StatsScopeTimer timer(ProcessingZone, "DrawMapForeground");
            framepanes::record(Fw::MapForegroundPane);
        }
        handover.offerMap(std::move(mapBackground), currentDrawQueue);
        {
            StatsScopeTimer timer(ProcessingZone, "DrawForeground");
            framepanes::record(Fw::ForegroundPane);
        }
        handover.offerForeground(std::move(currentDrawQueue));
        currentDrawQueue = nullptr;
        frameStatGraphs[FrameStatCpuRenderTime].addValue(int(g_clock.realMillis() - recordStart));

        if(paced || g_window.isVerticalSync())
            sleepMillisecond(ProcessingZone, "Sleep");
    }
    g_dispatcher.poll();
    dispatcherThreadId = graphicsThreadId;
}
