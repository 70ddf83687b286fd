#pragma once

#include "framehandover.h"

#include <framework/graphics/framebuffer.h>
#include <framework/ui/declarations.h>

// The panes of one frame as the main loop records and draws them.
namespace framepanes {

// Records the root widget's pane into a new queue made current.
void record(Fw::DrawPane pane);

// Draws the frame into the bound target: the map background into the map
// frame buffer, the foreground's part 1, the map frame buffer from its source
// to its destination rectangle, the map foreground, the main thread's queue,
// then the foreground's part 2. lastMap tells whether the map drew through
// its frame buffer.
void draw(const FrameQueues& frame, FrameBuffer& mapFrameBuffer, bool& lastMap);

} // namespace framepanes
