/*
 * Publishes the framework to scripts by binding C++ members to names in Lua. The application
 * object appears under one global, g_app, filled in two steps: first through its base class, then
 * through its full type. Application::registerLuaFunctions calls the outer function once the Lua
 * state is up and adds the sound functions afterwards. The strings are what scripts call, so
 * renaming one breaks them even if the C++ member keeps its name.
 */
#include "frameworkluafunctions.h"
#include "graphicalapplication.h"

#include <framework/lua/api/luafunctions.h>
#include <framework/lua/luabinder.h>

void registerAppLuaFunctions()
{
    // The member pointers belong to Application, so the object is passed as that type. Calls to
    // virtual members such as exit still reach an override in the derived class.
    luabinder::registerSingleton("g_app", static_cast<Application*>(&g_app))
        .method("setName", &Application::setName)
        .method("setCompactName", &Application::setCompactName)
        .method("setVersion", &Application::setVersion)
        .method("isRunning", &Application::isRunning)
        .method("isStopping", &Application::isStopping)
        .method("getName", &Application::getName)
        .method("getCompactName", &Application::getCompactName)
        .method("getVersion", &Application::getVersion)
        .method("getBuildCompiler", &Application::getBuildCompiler)
        .method("getBuildDate", &Application::getBuildDate)
        .method("getBuildRevision", &Application::getBuildRevision)
        .method("getBuildCommit", &Application::getBuildCommit)
        .method("getBuildType", &Application::getBuildType)
        .method("getBuildArch", &Application::getBuildArch)
        .method("getAuthor", &Application::getAuthor)
        .method("getOs", &Application::getOs)
        .method("getStartupOptions", &Application::getStartupOptions)
        .method("exit", &Application::exit)
        .method("quick_exit", &Application::quick_exit)
        .method("isMobile", &Application::isMobile)
        .method("restart", &Application::restart);

    // scale, scaleUp, scaleDown and doScreenshot post themselves to the graphics thread when
    // called elsewhere, so a script may continue before they take effect.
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
    registerCoreLuaFunctions();
    registerAppLuaFunctions();
    registerPlatformLuaFunctions();
    registerGraphicsLuaFunctions();
    registerUILuaFunctions();
    registerNetLuaFunctions();
}
