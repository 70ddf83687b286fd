/*
 * Holds the program's GL back-end factory in an atomic pointer. setGlContextFactory must run
 * before makeGlContext, which otherwise logs a fatal message and returns null.
 */
#include "glcontext.h"

#include <framework/core/logger.h>

#include <atomic>

namespace {

std::atomic<GlContextFactory> glContextFactory{nullptr};

} // namespace

void setGlContextFactory(GlContextFactory factory) { glContextFactory.store(factory); }

std::unique_ptr<GlContext> makeGlContext()
{
    const GlContextFactory factory = glContextFactory.load();
    if(!factory) {
        g_logger.fatal("Unable to create window: no GL back end was handed to the window");
        return nullptr;
    }
    return factory();
}
