#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where the Lua engine reads script files. The core library installs its
// resource manager; until then no script file can be loaded.
class LuaScriptSource
{
public:
    virtual ~LuaScriptSource() = default;

    virtual std::string guessFilePath(const std::string& path, const std::string& type) = 0;
    // The text of a script; a downloaded one only when the signed update
    // manifest covers it, otherwise this throws.
    virtual std::string loadCode(const std::string& path) = 0;
    virtual std::vector<std::string> listDirectoryFiles(const std::string& directory) = 0;
    virtual bool directoryExists(const std::string& path) = 0;
    virtual bool isFileType(const std::string& name, const std::string& type) = 0;
};

void setLuaScriptSource(LuaScriptSource* source);
// Throws a LuaException while none is installed.
LuaScriptSource& luaScriptSource();

// The record of calls into script functions: a clock in microseconds and the
// table that adds a timed call. The core library installs its statistics;
// until then calls are not timed.
struct LuaCallStats
{
    int64_t (*now)() = nullptr;
    void (*record)(std::string_view name, int64_t micros) = nullptr;
    // Several calls of one name at once (record is used for each without it).
    void (*recordCalls)(std::string_view name, uint32_t calls, int64_t micros) = nullptr;
};

void setLuaCallStats(LuaCallStats stats);
// Adds calls timed together, or not timed at all (micros 0).
void recordLuaCalls(std::string_view name, uint32_t calls, int64_t micros);

// Times one call into a script function.
class LuaCallTimer
{
public:
    explicit LuaCallTimer(std::string_view name);
    ~LuaCallTimer();
    LuaCallTimer(const LuaCallTimer&) = delete;
    LuaCallTimer& operator=(const LuaCallTimer&) = delete;

private:
    std::string_view m_name;
    int64_t m_start = 0;
};
