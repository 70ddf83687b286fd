#include "glprocloader.h"

#include <client/game/game.h>
#include <client/lua/clientluafunctions.h>
#include <client/map/creaturemanager.h>
#include <client/map/map.h>
#include <client/map/minimapmanager.h>
#include <client/things/healthbars.h>
#include <client/things/spritepreload.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/configmanager.h>
#include <framework/core/crypt.h>
#include <framework/core/app/graphicalapplication.h>
#include <framework/core/logfilelocation.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/shadermanager.h>
#include <framework/graphics/shaderprogram.h>
#include <framework/lua/luainterface.h>
#include <framework/net/http.h>
#include <framework/platform/crashreport.h>
#include <framework/platform/x11/glcontext.h>
#include <framework/platform/x11/x11connection.h>
#include <framework/platform/platform.h>
#include <framework/platform/programbitmap.h>
#include <framework/platform/x11/x11messagebox.h>
#include <framework/platform/x11/x11splash.h>
#include <framework/sound/audiolibrarylog.h>
#ifdef OPENGL_ES
#include <framework/platform/egl/egldisplaychoice.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

const std::string ApplicationName = VK_APPLICATION_NAME;
const std::string ApplicationVersion = "6";
const std::string SettingsFile = "/config.vkml";
const std::string TestScript = "test.lua";
const std::string StaleFile = ".tmp";
constexpr int SplashBitmap = 105;

bool hasArgument(const std::vector<std::string>& args, const std::string& option)
{
    return std::find(args.begin() + 1, args.end(), option) != args.end();
}

// The data came from "data.zip": try the archive inside the program file.
void runInitScriptFromSelf()
{
    if(!g_resources.isLoadedFromArchive() || g_resources.isLoadedFromMemory() || !g_resources.loadDataFromSelf(true)) {
        g_logger.fatal("Unable to run script init.lua!");
        return;
    }
    g_logger.error("Unable to run script init.lua! Trying to run version from memory.");
    if(!luaInterface.safeRunScript(INIT_SCRIPT)) {
        g_resources.deleteFile("data.zip");
        g_logger.fatal("Unable to run script init.lua from binary file!\nTry to run client again.");
    }
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv, argv + argc);
    if(args.empty())
        args.emplace_back("");
    // Output sent to a file or a pipe by a launcher is bounded by collapsing repeats, as the log file is.
    g_logger.setStdoutRepeatsCollapsed(true);

#ifdef OPENGL_ES
    // Before the splash and every other thread: the choice goes through the environment.
    settleEglDriver(processCommandLine());
#endif
    // Also through the environment, so before any thread too.
    quietAudioLibraries();
    installCrashHandler();

    X11Splash splash;
    splash.start(findProgramBitmap(SplashBitmap));

    g_resources.init(argv[0]);
    // Before anything reads the data: an in-place update cut short is finished or undone.
    const auto recovered = g_resources.completeInterruptedUpdate();
    const std::string compactName = g_resources.getCompactName();
    g_logger.setLogFile(logFileLocation(ApplicationName, compactName));
    for(const auto& [level, message] : recovered)
        g_logger.log(level, message);
    g_app.setName(ApplicationName);
    g_app.setCompactName(compactName);
    g_app.setVersion(ApplicationVersion);
    setCrashReportApplication(ApplicationName, ApplicationVersion);
    g_crypt.setMachineNameSource([] { return g_app.getCompactName() + g_platform.getCPUName() + g_platform.getOSName(); });

    if(hasArgument(args, "--encrypt")) {
        luaInterface.init();
        g_resources.encrypt(args.size() >= 3 ? args[2] : std::string());
        std::cout << "Encryption complete" << std::endl;
        showX11MessageBox("Success", "Encryption complete");
        splash.close();
        luaInterface.terminate();
        g_resources.terminate();
        return 0;
    }

    // A newer signed copy of the program in the write directory takes over.
    if(g_resources.launchNewerCopy(ApplicationName, compactName)) {
        splash.close();
        g_resources.terminate();
        return 0;
    }

    // The linked GL back end: its contexts for the window, its entry points for the tables.
    setGlContextFactory(&createGlContext);
    g_app.setGLProcLoader(&backendGLProcAddress);
    g_app.init(args);
    g_client.registerLuaFunctions();
    // Game side.
    g_map.setAwareRange(AwareRange{8, 11, 9, 10});
    g_map.removeUnawareThings();
    g_map.setShowAnimations(true);
    g_game.resetGameStates();
    ShaderProgram::release();
    g_things.init();
    g_healthBars.init();
    g_http.init();

    const bool testMode = hasArgument(args, "--test");
    if(testMode)
        g_logger.setTestMode(true);

    g_resources.setupWriteDir(ApplicationName, compactName);
    g_resources.discoverWorkDir();
    g_configs.loadSettings(SettingsFile);

    if(g_resources.isEncrypted()) {
        std::error_code error;
        if(std::filesystem::exists(StaleFile, error))
            std::filesystem::remove(StaleFile, error);
    }

    if(!luaInterface.safeRunScript(INIT_SCRIPT))
        runInitScriptFromSelf();
    if(testMode && !luaInterface.safeRunScript(TestScript))
        g_logger.fatal("Can't run test.lua");

    splash.close();
    g_minimapManager.init();
    // The sprites load on a thread of their own while the main loop starts.
    startSpritePreload("/data/things/772/Velda");
    g_app.run();

    setCrashReportMainLoopEnded(true);
    g_app.deinit();
    g_http.terminate();
    // Game side: the creature manager drops its spawns and types first, the
    // game ends its session, the map cleans up before the thing types, the
    // sprites unload after them.
    g_creatures.terminate();
    g_game.terminate();
    g_map.clean();
    g_things.terminate();
    // After the preload has finished: it reads through PhysicsFS.
    unloadSprites();
    g_shaders.clear();
    // Their textures go while graphics is still up.
    g_healthBars.terminate();
    // The HD minimap's load has ended when this returns: it reads through PhysicsFS.
    g_minimapManager.terminate();
    g_app.terminate();
    // A run whose display went away ended cleanly but did not succeed.
    return isX11ConnectionLost() ? EXIT_FAILURE : 0;
}
