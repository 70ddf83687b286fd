#include "luatest.h"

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
    g_fonts = { "importFont", "clearFonts", "fontExists", "setDefaultFont" },
    g_modules = { "discoverModules", "autoLoadModules", "discoverModule", "ensureModuleLoaded", "unloadModules",
                  "reloadModules", "getModule", "getModules" },
    g_dispatcher = { "addEvent", "scheduleEvent", "cycleEvent" },
    g_resources = { "loadItemsDatabase", "fileExists", "directoryExists", "getWorkDir", "getWriteDir",
                    "getBinaryName", "listDirectoryFiles", "isFileType", "readFileContents", "writeFileContents",
                    "guessFilePath", "makeDir", "deleteFile", "readCrashLog", "deleteCrashLog", "resolvePath",
                    "isLoadedFromMemory", "isLoadedFromArchive", "listUpdateableFiles", "setLayout", "getLayout",
                    "isEncrypted" },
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

// Lists what differs from the expected names: missing names, names of the
// wrong kind, names a table has beyond the expected ones, wrong bases.
const char* const checkApi = R"(
local expected = ...
local problems = {}
local function problem(text) problems[#problems + 1] = text end
local function checkTable(name, value, functions)
  if type(value) ~= "table" then return problem(name .. " is a " .. type(value)) end
  local wanted = {}
  for _, f in ipairs(functions) do
    wanted[f] = true
    if type(value[f]) ~= "function" then problem(name .. "." .. f .. " is a " .. type(value[f])) end
  end
  for key in pairs(value) do
    if not wanted[key] then problem(name .. "." .. tostring(key) .. " is not expected") end
  end
end
for _, f in ipairs(expected.globals) do
  if type(_G[f]) ~= "function" then problem(f .. " is a " .. type(_G[f])) end
end
for name, functions in pairs(expected.singletons) do checkTable(name, _G[name], functions) end
for name, class in pairs(expected.classes) do
  checkTable(name, _G[name], class.methods)
  local mt = getmetatable(_G[name] or {})
  local base = mt and mt.__index
  if base ~= _G[class.base] then problem(name .. " does not derive from " .. class.base) end
  if type(_G[name .. "_mt"]) ~= "table" then problem(name .. "_mt is missing") end
end
if getmetatable(LuaObject) ~= nil then problem("LuaObject has a base") end
return table.concat(problems, "\n")
)";

} // namespace

TEST_F(LuaTest, CoreApiNamesAndClassBases)
{
    EXPECT_EQ(run("local expected = (function() " + std::string(expectedCoreApi) + " end)()\n" +
                  "return (function(...) " + checkApi + " end)(expected)"),
              "");
}
