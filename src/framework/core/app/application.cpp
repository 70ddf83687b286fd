/*
 * Brings the framework's services up and down around a main loop that a derived class supplies.
 * init prepares them, deinit lets scripts and modules finish while Lua and the dispatcher still
 * work, and terminate then tears the services down, so the three belong in that order. exit raises
 * a flag and does not end the process itself; close asks the script first. An exit signal reaches
 * close through g_dispatcher.
 */
#include "application.h"

#include <framework/core/asyncdispatcher.h>
#include <framework/core/configmanager.h>
#include <framework/core/eventdispatcher.h>
#include "exitsignalwatcher.h"
#include <framework/core/logger.h>
#include <framework/core/modulemanager.h>
#include <framework/core/resourcemanager.h>

#include "frameworkluafunctions.h"
#include <framework/lua/luainterface.h>
#include <framework/net/connection.h>
#include <framework/net/proxymanager.h>
#include <framework/platform/platform.h>
#include <framework/sound/soundluafunctions.h>
#include <framework/ui/uimobilemode.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

ExitSignalWatcher exitSignals;
std::atomic<bool> exitSignalHandled{false};

// Runs on the watcher thread, never in signal context: the close itself runs
// on the thread that polls g_dispatcher.
void exitSignalHandler(Application& app, int signal)
{
    // A hang-up (the terminal closed) quits as the others do.
    if(signal != SIGINT && signal != SIGTERM && signal != SIGHUP)
        return;
    // The first signal posts the close; later ones are dropped until init clears the flag.
    if(exitSignalHandled.load() || app.isStopping() || app.isTerminated())
        return;
    exitSignalHandled = true;
    g_dispatcher.addEvent("exitSignalHandler", [&app] { app.close(); });
}

} // namespace

std::string Application::joinStartupOptions(const std::vector<std::string>& args)
{
    std::string options;
    for(size_t i = 1; i < args.size(); ++i)
        options += " " + args[i];
    return options;
}

void Application::init(std::vector<std::string>& args)
{
    exitSignalHandled = false;
    exitSignals.install([this](int signal) { exitSignalHandler(*this, signal); });
    g_platform.readCommandLineArgs(args);
    g_asyncDispatcher.init();

    m_startupOptions = joinStartupOptions(args);
    if(!m_startupOptions.empty())
        g_logger.info("Startup options: " + m_startupOptions);
    m_mobile = m_startupOptions.find("-mobile") != std::string::npos;
    setMobileMode(m_mobile);

    g_configs.setSettings(ConfigPtr(new Config));

    luaInterface.init();
    registerLuaFunctions();

    g_proxy.init();
}

void Application::registerLuaFunctions()
{
    registerFrameworkLuaFunctions();
    registerSoundLuaFunctions();
}

void Application::deinit()
{
    // Scripts hear onTerminate while their modules are still loaded; further down, queued events
    // get a last run before the dispatcher shuts down.
    luaInterface.pop(luaInterface.callGlobalField("g_app", "onTerminate"));

    g_modules.unloadModules();
    g_modules.clear();

    // Lua frees a userdata with a finalizer in a cycle after the one that ran it, so a single pass
    // would leave such objects behind.
    luaInterface.collectGarbage();
    luaInterface.collectGarbage();

    pollProcessing();
    g_dispatcher.shutdown();
}

void Application::terminate()
{
    g_proxy.terminate();
    // Runs what the proxies' ending posted for their protocols while their
    // owners still exist; a stopped context would keep it until exit.
    Connection::poll();
    Connection::terminate();
    g_configs.terminate();
    g_resources.terminate();
    luaInterface.terminate();
    m_terminated = true;
    // The program ends already: an exit signal from now on has nothing left to stop.
    exitSignals.uninstall(SIG_IGN);
}

// The second network poll picks up what the dispatched events have just posted there, rather than
// leaving it for the next round.
void Application::pollProcessing()
{
    Connection::poll();
    g_dispatcher.poll();
    Connection::poll();
}

void Application::exit()
{
    luaInterface.callGlobalField<bool>("g_app", "onExit");
    m_stopping = true;
}

void Application::quick_exit()
{
    // _Exit runs no destructors or exit handlers and need not flush streams, so buffered C output
    // is written first.
    std::fflush(nullptr);
    std::_Exit(0);
}

void Application::close()
{
    // A true answer from the script holds the exit back.
    if(!luaInterface.callGlobalField<bool>("g_app", "onClose"))
        exit();
}

void Application::restart()
{
    // The absolute path: a bare name would be looked up on PATH.
    const std::string program = g_resources.getProgramPath().string();
    // The new process gets the program path alone, without the start-up options.
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t child = 0;
    bool ended = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // A child that ends within a second counts as a failed start. WNOHANG makes waitpid return 0
    // while it runs, so the loop sleeps 10 ms and looks again until the deadline.
    while(!ended && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if(waitpid(child, &status, WNOHANG) == child)
            ended = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if(ended)
        g_logger.fatal("Updater restart error. Please restart application");
    quick_exit();
}

std::string Application::getBuildCompiler() const
{
    return "g++ " __VERSION__;
}

std::string Application::getBuildDate() const
{
    return __DATE__;
}
