/*
 * Runs the framework's registration steps in a fixed order and adds the graphical application's
 * members to g_app.
 */
#include "luafunctions.h"

#include "luabinder.h"

#include <framework/core/graphicalapplication.h>

void registerAppLuaFunctions()
{
    // Built directly instead of through registerSingleton, so the table is not registered again:
    // the fields join those g_app already has, and the global must exist by now.
    luabinder::Singleton("g_app", &g_app)
        .method("setMaxFps", &GraphicalApplication::setMaxFps)
        .method("getMaxFps", &GraphicalApplication::getMaxFps)
        .method("getFps", &GraphicalApplication::getFps)
        .method("getGraphicsFps", &GraphicalApplication::getGraphicsFps)
        .method("getProcessingFps", &GraphicalApplication::getProcessingFps)
        .method("isOnInputEvent", &GraphicalApplication::isOnInputEvent)
        .method("doScreenshot", &GraphicalApplication::doScreenshot)
        .method("scaleDown", &GraphicalApplication::scaleDown)
        .method("scaleUp", &GraphicalApplication::scaleUp)
        .method("scale", &GraphicalApplication::scale)
        .method("setSmooth", &GraphicalApplication::setSmooth)
        .method("doMapScreenshot", &GraphicalApplication::doMapScreenshot);
}

void registerFrameworkLuaFunctions()
{
    registerGlobalLuaFunctions();
    registerCoreSingletonLuaFunctions();
    registerCoreClassLuaFunctions();
    registerAppLuaFunctions();
    registerWindowLuaFunctions();
    registerGraphicsLuaFunctions();
    // Also declares the layout and UITextEdit class tables where they are not yet present, so the
    // next two steps find them in place.
    registerUILuaFunctions();
    registerLayoutLuaFunctions();
    registerTextEditLuaFunctions();
    registerShaderProgramLuaFunctions();
    registerNetLuaFunctions();
}
