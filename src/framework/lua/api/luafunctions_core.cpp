/*
 * Makes the core's global objects reachable from scripts and runs the steps of the core library in
 * order. Each object is registered under a global name with its address, so scripts act on the
 * same instance as the C++ code. Most entries bind a member directly; a few go through a lambda or
 * a free function where the member's own signature does not suit. The items database is such a
 * case: its table is built by hand on the Lua stack.
 */
#include "luafunctions.h"

#include <framework/lua/luabinder.h>

#include <framework/graphics/textureatlas.h>
#include <framework/core/clock.h>
#include <framework/core/configmanager.h>
#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>
#include <framework/core/logger.h>
#include <framework/core/modulemanager.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/stats.h>

#include <string>
#include <vector>

namespace {

using LogCallbackParameter = LuaCheckedFunction<Fw::LogLevel, const std::string&, int64_t>;

// A table by item id of {name, article, clientId}; clientId is left out when 0.
int pushItemsDatabase(LuaInterface* lua)
{
    // Runs anew on each call, and the script gets a fresh table, so changes a script makes to it
    // do not reach the C++ side. Scripts that look up many items should keep the result.
    const PickupableItems items = g_resources.loadItemsDatabase();
    // The sizes only reserve room: no array part, as the ids are used as plain keys, and one hash
    // slot per item.
    lua->createTable(0, static_cast<int>(items.size()));
    for(const auto& [id, item] : items) {
        // The key goes on the stack first and waits under the item's table until rawSet takes
        // both.
        lua->pushInteger(id);
        // Three is the most fields an item can get.
        lua->createTable(0, 3);
        lua->pushString(item.name);
        lua->setField("name");
        lua->pushString(item.article);
        lua->setField("article");
        // An item with a clientId of 0 has just name and article, so a script reads nil for the
        // third field and must test for it.
        if(item.clientId != 0) {
            lua->pushInteger(item.clientId);
            lua->setField("clientId");
        }
        // At this point the stack holds the outer table, the id and the item's table. Storing the
        // pair leaves the outer table alone on top, ready for the next item.
        lua->rawSet();
    }
    // The count of results for Lua: the outer table, which is empty when there are no items.
    return 1;
}

} // namespace

void registerCoreSingletonLuaFunctions()
{
    // The address of the global is passed, not a copy, so the object has to outlive every script
    // call. The same holds for the other singletons below.
    luabinder::registerSingleton("g_crypt", &g_crypt)
        .method("genUUID", &Crypt::genUUID)
        .method("setMachineUUID", &Crypt::setMachineUUID)
        .method("getMachineUUID", &Crypt::getMachineUUID)
        .method("encrypt", &Crypt::encrypt)
        .method("decrypt", &Crypt::decrypt)
        .method("sha1Encode", &Crypt::sha1Encode)
        .method("md5Encode", &Crypt::md5Encode)
        .method("crc32", &Crypt::crc32)
        .method("rsaGenerateKey", &Crypt::rsaGenerateKey)
        .method("rsaSetPublicKey", &Crypt::rsaSetPublicKey)
        .method("rsaSetPrivateKey", &Crypt::rsaSetPrivateKey)
        .method("rsaCheckKey", &Crypt::rsaCheckKey)
        .method("rsaGetSize", &Crypt::rsaGetSize);

    luabinder::registerSingleton("g_clock", &g_clock)
        .method("micros", &Clock::micros)
        .method("millis", &Clock::millis)
        .method("seconds", &Clock::seconds)
        .method("realMillis", &Clock::realMillis)
        .method("realMicros", &Clock::realMicros);

    // This covers the manager only; the methods of a single Config are registered in
    // registerCoreClassLuaFunctions.
    luabinder::registerSingleton("g_configs", &g_configs)
        .method("getSettings", &ConfigManager::getSettings)
        .method("get", &ConfigManager::get)
        .method("loadSettings", &ConfigManager::loadSettings)
        .method("load", &ConfigManager::load)
        .method("unload", &ConfigManager::unload)
        .method("create", &ConfigManager::create);

    // setOnLog uses a lambda because its parameter type wraps the callback, and the logger is
    // given just the function inside. The callback takes the level, the message and a 64-bit
    // integer, so changing that list means changing LogCallbackParameter and the script handlers
    // together.
    luabinder::registerSingleton("g_logger", &g_logger)
        .method("log", &Logger::log)
        .method("fireOldMessages", &Logger::fireOldMessages)
        .method("setLogFile", &Logger::setLogFile)
        // A callback that fails is dropped by the logger: its failure is thrown to it.
        .function("setOnLog", [](const LogCallbackParameter& onLog) { g_logger.setOnLog(onLog.function); })
        .method("debug", &Logger::debug)
        .method("info", &Logger::info)
        .method("warning", &Logger::warning)
        .method("error", &Logger::error)
        .method("fatal", &Logger::fatal)
        .method("getLastLog", &Logger::getLastLog);

    luabinder::registerSingleton("g_stats", &g_stats)
        .method("types", &Stats::types)
        .method("get", &Stats::get)
        .method("clear", &Stats::clear)
        .method("clearAll", &Stats::clearAll)
        .method("getSlow", &Stats::getSlow)
        .method("clearSlow", &Stats::clearSlow)
        .method("getSleepTime", &Stats::getSleepTime)
        .method("resetSleepTime", &Stats::resetSleepTime)
        .method("getWidgetsInfo", &Stats::getWidgetsInfo);

    luabinder::registerSingleton("g_extras", &g_extras)
        .method("set", &Extras::set)
        .method("get", &Extras::get)
        .method("getDescription", &Extras::getDescription)
        .method("getAll", &Extras::getAll);

    // Scripts can read the free-block counts but get no way to take blocks or reset the atlas,
    // which would move places the renderer relies on. Before Atlas::init the lists are empty and
    // all fourteen counts are 0.
    luabinder::registerSingleton("g_atlas", &g_atlas)
        .method("getStats", &Atlas::getStats);

    // Works on modules as a set; what a script can do with one Module is listed in
    // registerCoreClassLuaFunctions.
    luabinder::registerSingleton("g_modules", &g_modules)
        .method("discoverModules", &ModuleManager::discoverModules)
        .method("autoLoadModules", &ModuleManager::autoLoadModules)
        .method("discoverModule", &ModuleManager::discoverModule)
        .method("ensureModuleLoaded", &ModuleManager::ensureModuleLoaded)
        .method("unloadModules", &ModuleManager::unloadModules)
        .method("reloadModules", &ModuleManager::reloadModules)
        .method("getModule", &ModuleManager::getModule)
        .method("getModules", &ModuleManager::getModules);

    // The script methods of Event and ScheduledEvent, such as cancel, are registered with the core
    // classes and not here.
    luabinder::registerSingleton("g_dispatcher", &g_dispatcher)
        .method("addEvent", &EventDispatcher::addEvent)
        .method("scheduleEvent", &EventDispatcher::scheduleEvent)
        .method("cycleEvent", &EventDispatcher::cycleEvent);

    // Two kinds of entry are mixed here. A method entry binds a ResourceManager member, while a
    // function entry has no object of its own: pushItemsDatabase is handed the LuaInterface, uses
    // the global g_resources and leaves its table on the stack itself.
    luabinder::registerSingleton("g_resources", &g_resources)
        .function("loadItemsDatabase", pushItemsDatabase)
        .method("fileExists", &ResourceManager::fileExists)
        .method("directoryExists", &ResourceManager::directoryExists)
        .method("getWorkDir", &ResourceManager::getWorkDir)
        .method("getWriteDir", &ResourceManager::getWriteDir)
        .method("getBinaryName", &ResourceManager::getBinaryName)
        .method("listDirectoryFiles", &ResourceManager::listDirectoryFiles)
        .method("isFileType", &ResourceManager::isFileType)
        .method("readFileContents", &ResourceManager::readFileContents)
        .method("writeFileContents", &ResourceManager::writeFileContents)
        .method("guessFilePath", &ResourceManager::guessFilePath)
        .method("makeDir", &ResourceManager::makeDir)
        .method("deleteFile", &ResourceManager::deleteFile)
        .function("readCrashLog", [] { return std::string(); })
        .function("deleteCrashLog", [] { return std::string(); })
        .method("resolvePath", &ResourceManager::resolvePath)
        .method("isLoadedFromMemory", &ResourceManager::isLoadedFromMemory)
        .method("isLoadedFromArchive", &ResourceManager::isLoadedFromArchive)
        .function("listUpdateableFiles", [] { return std::vector<std::string>(); })
        .method("fileChecksum", &ResourceManager::fileChecksum)
        .method("filesChecksums", &ResourceManager::filesChecksums)
        .method("selfChecksum", &ResourceManager::selfChecksum)
        .method("updateData", &ResourceManager::updateData)
        .method("updateExecutable", &ResourceManager::updateExecutable)
        .method("createArchive", &ResourceManager::createArchive)
        .method("decompressArchive", &ResourceManager::decompressArchive)
        .method("setLayout", &ResourceManager::setLayout)
        .method("getLayout", &ResourceManager::getLayout)
        .method("isEncrypted", &ResourceManager::isEncrypted);
}

void registerCoreLuaFunctions()
{
    // The application calls the core library as one step, so a new group of core bindings has to
    // go into one of these three functions or get its own call here.
    registerGlobalLuaFunctions();
    registerCoreSingletonLuaFunctions();
    registerCoreClassLuaFunctions();
}
