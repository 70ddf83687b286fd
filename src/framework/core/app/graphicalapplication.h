#pragma once

#include "application.h"
#include <framework/core/framecounter.h>

#include <framework/graphics/framebuffer.h>
#include <framework/graphics/glfunctions.h>

#include <atomic>
#include <cstdint>

class FrameHandover;

// The application with a window: graphics, UI and sound, the interface scale,
// screenshots, the frame counters and the two-thread main loop. The main
// thread draws; the processing thread runs all logic and records the frames.
class GraphicalApplication : public Application
{
public:
    GraphicalApplication();

    void init(std::vector<std::string>& args) override;
    void deinit() override;
    void terminate() override;
    void run() override;
    void pollProcessing() override;
    void close() override;

    // The GL entry-point lookup of the linked back end; set before init.
    void setGLProcLoader(GLProcLoader loader) { m_glProcLoader = loader; }

    // One main-thread step: graphics events, text cache, window messages.
    void poll();

    void setMaxFps(int maxFps) { m_maxFps.exchange(maxFps); }
    int getMaxFps() const { return m_maxFps.load(); }
    int getFps() const { return m_graphicsFrames.getCount(); }
    int getGraphicsFps() const { return m_graphicsFrames.getCount(); }
    int getProcessingFps() const { return m_processingFrames.getCount(); }
    bool isOnInputEvent() const { return m_onInputEvent; }

    void scale(float scale);
    void scaleUp();
    void scaleDown();
    float getScale() const { return m_scale.load(); }
    void setSmooth(bool smooth);
    void doScreenshot(std::string file);
    void doMapScreenshot(std::string file);

private:
    void processingLoop(FrameHandover& handover);
    void drawFrame(const struct FrameQueues& frame, bool& lastMap);

    std::atomic<float> m_scale{1.0f};
    std::atomic<float> m_requestedScale{1.0f};
    std::atomic<int> m_maxFps{100};
    std::atomic<bool> m_onInputEvent{false};
    std::atomic<bool> m_rootResized{false};
    FrameBufferPtr m_scaledFrameBuffer;
    FrameBufferPtr m_mapFrameBuffer;
    FrameCounter m_graphicsFrames;
    FrameCounter m_processingFrames;
    int64_t m_lastWindowPoll = 0;
    GLProcLoader m_glProcLoader = nullptr;
};

extern GraphicalApplication g_app;
