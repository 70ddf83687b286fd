/*
 * Compares the core script API, as Lua sees it at run time, with a table of names written by hand.
 * The table is Lua source kept in a C++ string: global functions, singletons with their functions,
 * and classes with their base and methods. The test joins it to the checking chunk from
 * luaapicheck.h and runs both as one.
 */
#include "luatest.h"
#include "support/luaapicheck.h"

namespace {

// Every name of the framework's core script API, written out once.
const char* const expectedCoreApi = R"(
return {
  globals = { "torect", "topoint", "tocolor", "tosize", "recttostring", "pointtostring", "colortostring",
              "sizetostring", "iptostring", "stringtoip", "listSubnetAddresses", "ucwords", "regexMatch" },
  singletons = {
    g_platform = { "getProcessId", "isProcessRunning", "getTempPath", "openUrl", "openDir", "getCPUName",
                   "getTotalSystemMemory", "getMemoryUsage", "getOSName", "getFileModificationTime",
                   "getMacAddresses", "getUserName" },
    g_crypt = { "genUUID", "setMachineUUID", "getMachineUUID", "encrypt", "decrypt", "sha1Encode", "md5Encode",
                "crc32", "rsaGenerateKey", "rsaSetPublicKey", "rsaSetPrivateKey", "rsaCheckKey", "rsaGetSize" },
    g_clock = { "micros", "millis", "seconds", "realMillis", "realMicros" },
    g_configs = { "getSettings", "get", "loadSettings", "load", "unload", "create" },
    g_logger = { "log", "fireOldMessages", "setLogFile", "setOnLog", "debug", "info", "warning", "error", "fatal",
                 "getLastLog" },
    g_stats = { "types", "get", "clear", "clearAll", "getSlow", "clearSlow", "getSleepTime", "resetSleepTime",
                "getWidgetsInfo" },
    g_extras = { "set", "get", "getDescription", "getAll" },
    g_atlas = { "getStats" },
    g_modules = { "discoverModules", "autoLoadModules", "discoverModule", "ensureModuleLoaded", "unloadModules",
                  "reloadModules", "getModule", "getModules" },
    g_dispatcher = { "addEvent", "scheduleEvent", "cycleEvent" },
    g_resources = { "loadItemsDatabase", "fileExists", "directoryExists", "getWorkDir", "getWriteDir",
                    "getBinaryName", "listDirectoryFiles", "isFileType", "readFileContents", "writeFileContents",
                    "guessFilePath", "makeDir", "deleteFile", "readCrashLog", "deleteCrashLog", "resolvePath",
                    "isLoadedFromMemory", "isLoadedFromArchive", "listUpdateableFiles", "fileChecksum",
                    "filesChecksums", "selfChecksum", "updateData", "updateExecutable", "createArchive",
                    "decompressArchive", "setLayout", "getLayout", "isEncrypted" },
  },
  classes = {
    Config = { base = "LuaObject", methods = { "save", "setValue", "setList", "getValue", "getList", "exists",
               "remove", "setNode", "getNode", "getNodeSize", "mergeNode", "getFileName" } },
    Module = { base = "LuaObject", methods = { "load", "unload", "reload", "canReload", "canUnload", "isLoaded",
               "isReloadble", "isSandboxed", "getDescription", "getName", "getAuthor", "getWebsite", "getVersion",
               "getSandbox", "isAutoLoad", "getAutoLoadPriority" } },
    Event = { base = "LuaObject", methods = { "cancel", "execute", "isCanceled", "isExecuted" } },
    ScheduledEvent = { base = "Event", methods = { "nextCycle", "ticks", "remainingTicks", "delay",
                       "cyclesExecuted", "maxCycles" } },
  },
}
)";



} // namespace

// A script function that is renamed or removed on purpose needs the same change in the table
// above. ScheduledEvent names Event as its base and lists just its own methods, so cancel or
// execute belong in the Event row. The raw string ends at the first closing parenthesis followed
// by a quote, so the table text must not contain that pair.
TEST_F(LuaTest, CoreApiNamesAndClassBases)
{
    // The table text ends in a return, which Lua allows only as the last statement of a block.
    // Wrapping it in a function that is called at once turns it into a value for the local, and
    // the check can follow in the same chunk. An empty result means that no difference was
    // reported.
    EXPECT_EQ(run("local expected = (function() " + std::string(expectedCoreApi) + " end)()\n" +
                  luaApiCheckCall("expected")),
              "");
}
