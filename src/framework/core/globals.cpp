// The application core's global objects, in construction order.
#include "globalorder.h"

#include "adaptiverenderer.h"
#include "asyncdispatcher.h"
#include "clock.h"
#include "eventdispatcher.h"
#include "extras.h"
#include "logger.h"
#include "programclockorigin.h"
#include "stats.h"

VK_GLOBAL(AdaptiveRenderer) AdaptiveRenderer g_adaptiveRenderer;
VK_GLOBAL(AsyncDispatcher) AsyncDispatcher g_asyncDispatcher;
VK_GLOBAL(Clock) Clock g_clock;
VK_GLOBAL(Dispatcher) EventDispatcher g_dispatcher;
VK_GLOBAL(GraphicsDispatcher) EventDispatcher graphicsDispatcher;
VK_GLOBAL(Logger) Logger g_logger;
VK_GLOBAL(ClockOrigin) const ProgramClockOrigin g_programClockOrigin;
VK_GLOBAL(Extras) Extras g_extras;
VK_GLOBAL(Stats) Stats g_stats;
