/*
 * Compiles script text into Lua chunks, and in some cases runs them, for program code and for the
 * loader functions that scripts call. loadScript and loadBuffer both end in compileChunk, which
 * throws when the text does not compile. The script-facing loaders catch that through failureOf
 * and hand it to Lua as a message or an error. Relative file names depend on the running chunk,
 * because loadScript asks getCurrentSourcePath for the directory.
 */
#include "luainterface.h"

#include <framework/stdext/report.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include <lua.hpp>

#include <optional>

void LuaInterface::compileChunk(const std::string& buffer, const std::string& chunkName, const char* mode)
{
    // A failed load leaves its message on the stack in place of a chunk; popString takes it off,
    // so the throw leaves nothing behind.
    if(luaL_loadbufferx(m_luaState, buffer.data(), buffer.size(), chunkName.c_str(), mode) != 0)
        throw LuaException(popString(), 0);
}

// Texts from outside the program's files load as source only: bytecode is never verified.
void LuaInterface::loadBuffer(const std::string& buffer, const std::string& source)
{
    compileChunk(buffer, source, "t");
}

void LuaInterface::loadScript(const std::string& fileName)
{
    std::string filePath = fileName;
    // A relative name is taken from the directory of the running script: "ui.lua" asked for by a
    // chunk in "/game" becomes "/game/ui.lua". With no chunk running the directory is empty and
    // the result is "/ui.lua".
    if(!filePath.starts_with("/"))
        filePath = getCurrentSourcePath() + "/" + filePath;
    LuaScriptSource& files = luaScriptSource();
    filePath = files.guessFilePath(filePath, "lua");
    const std::string buffer = files.loadCode(filePath);
    // The "@" marks the chunk name as a file name, which getCurrentSourcePath relies on; the null
    // mode accepts both source and bytecode.
    compileChunk(buffer, "@" + filePath, nullptr);
}

bool LuaInterface::safeRunScript(const std::string& fileName)
{
    try {
        loadScript(fileName);
        protectedCall(0, 0);
        return true;
    } catch(const stdext::exception& e) {
        stdext::report_error(stdext::format("Failed to load script '%s': %s", fileName, e.what()));
        return false;
    }
}

void LuaInterface::loadFunction(const std::string& buffer, const std::string& source)
{
    if(buffer.empty()) {
        pushNil();
        return;
    }
    // Text that starts with "function" is used as the function itself; other text becomes the body
    // of one taking self. The line break before "end" lets a snippet finish with a line comment
    // without swallowing the "end".
    const std::string code = buffer.starts_with("function") ? stdext::format("__func = %s", buffer)
                                                            : stdext::format("__func = function(self)\n%s\nend", buffer);
    loadBuffer(code, source);
    protectedCall(0, 0);
    // The chunk returns nothing, so its result travels through a global. It is read onto the stack
    // first, then the global is cleared, leaving just the function on top.
    getGlobal("__func");
    pushNil();
    setGlobal("__func");
}

void LuaInterface::evaluateExpression(const std::string& expression, const std::string& source)
{
    if(expression.empty()) {
        pushNil();
        return;
    }
    // The parentheses cut a call with several results down to its first one.
    loadBuffer(stdext::format("__exp = (%s)", expression), source);
    protectedCall(0, 0);
    getGlobal("__exp");
    pushNil();
    setGlobal("__exp");
}

void LuaInterface::loadFiles(const std::string& directory, bool recursive, const std::string& contains)
{
    LuaScriptSource& files = luaScriptSource();
    for(const std::string& name : files.listDirectoryFiles(directory)) {
        const std::string path = directory + "/" + name;
        // Without the recursive flag a directory gets no special treatment and has to pass the
        // file type test below like any other entry.
        if(recursive && files.directoryExists(path)) {
            loadFiles(path, true, contains);
            continue;
        }
        if(!files.isFileType(name, "lua"))
            continue;
        if(!contains.empty() && name.find(contains) == std::string::npos)
            continue;
        // Each file runs before the next one is loaded, so a failure stops the rest of the
        // directory.
        loadScript(path);
        call(0, 0);
    }
}

std::string LuaInterface::compileToBytecode(const std::string& buffer, const std::string& source)
{
    std::string chunkName = source;
    stdext::replace_all(chunkName, "\\", "/");
    chunkName = "@/" + chunkName;
    if(luaL_loadbufferx(m_luaState, buffer.data(), buffer.size(), chunkName.c_str(), "t") != 0) {
        pop();
        return std::string();
    }
    std::string bytecode;
    // lua_dump hands over the bytecode in pieces, so the writer appends each one; returning 0
    // tells it to go on. The function stays on the stack and is popped afterwards.
    lua_dump(
        m_luaState,
        [](lua_State*, const void* block, size_t size, void* out) {
            static_cast<std::string*>(out)->append(static_cast<const char*>(block), size);
            return 0;
        },
        &bytecode);
    pop();
    return bytecode;
}

std::string LuaInterface::getCurrentSourcePath()
{
    if(!m_luaState)
        return std::string();
    lua_Debug ar;
    // Walks outward from the innermost call, skipping C functions such as the loader that is
    // asking, until it meets a Lua function.
    for(int level = 0; lua_getstack(m_luaState, level, &ar) == 1; ++level) {
        lua_getinfo(m_luaState, "f", &ar);
        if(!isFunction() || isCFunction()) {
            pop();
            continue;
        }
        // The ">" form takes the function pushed by the "f" query off the stack, so this path
        // needs no pop.
        lua_getinfo(m_luaState, ">S", &ar);
        std::string_view source = ar.source ? ar.source : "";
        // A chunk compiled from a plain string has no file, hence no directory; the search ends
        // here and does not go on to its caller.
        if(!source.starts_with("@"))
            return std::string();
        source.remove_prefix(1);
        if(const size_t slash = source.rfind('/'); slash != std::string_view::npos)
            source = source.substr(0, slash);
        if(const size_t colon = source.rfind(':'); colon != std::string_view::npos)
            source = source.substr(0, colon);
        return std::string(source);
    }
    return std::string();
}

std::string LuaInterface::getSource(int level)
{
    lua_Debug ar{};
    // A level beyond the call stack gives ":0".
    if(lua_getstack(m_luaState, level, &ar) != 1)
        return ":0";
    lua_getinfo(m_luaState, "Sl", &ar);
    return std::string(ar.short_src) + ":" + std::to_string(ar.currentline);
}

namespace {

// Runs a loading step; gives the text of a failure of the program's kind.
template<class F>
std::optional<std::string> failureOf(F step)
{
    try {
        step();
    } catch(const stdext::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

} // namespace

int LuaInterface::luaScriptLoader(lua_State*)
{
    LuaInterface& lua = luaInterface;
    const std::string fileName = lua.popString();
    // A failure is returned as text, not raised: require collects such messages from its searchers
    // and reports them together when none finds the module. Either way one value is on top, the
    // chunk or the message.
    if(auto error = failureOf([&] { lua.loadScript(fileName); }))
        lua.pushString("\n\t" + *error);
    return 1;
}

int LuaInterface::luaScriptDofile(lua_State*)
{
    LuaInterface& lua = luaInterface;
    const std::string fileName = lua.popString();
    if(auto error = failureOf([&] { lua.loadScript(fileName); })) {
        lua.pushString(*error);
        lua.error();
    }
    // The file name was popped before the load, so with that single argument the stack now holds
    // just the script's results, and its size is their count.
    lua.call(0, LUA_MULTRET);
    return lua.stackSize();
}

int LuaInterface::luaScriptDofiles(lua_State*)
{
    LuaInterface& lua = luaInterface;
    std::string contains;
    // Optional arguments are popped from the last to the first, so each size test sees the stack
    // without those already taken: three values mean a filter is present, two a recursive flag.
    if(lua.stackSize() >= 3)
        contains = lua.popString();
    bool recursive = false;
    if(lua.stackSize() >= 2)
        recursive = lua.popBoolean();
    const std::string directory = lua.popString();
    if(auto error = failureOf([&] { lua.loadFiles(directory, recursive, contains); })) {
        lua.pushString(*error);
        lua.error();
    }
    return 0;
}

int LuaInterface::luaScriptLoadfile(lua_State*)
{
    LuaInterface& lua = luaInterface;
    const std::string fileName = lua.popString();
    if(auto error = failureOf([&] { lua.loadScript(fileName); })) {
        lua.pushNil();
        lua.pushString(*error);
        lua.error();
    }
    return 1;
}

// The library's load with the mode forced to source text; loadstring is the same function.
int LuaInterface::luaTextOnlyLoad(lua_State* L)
{
    // Pads or cuts the arguments to exactly four, so that slot 3, the mode, exists and can be
    // overwritten whatever the script passed there.
    lua_settop(L, 4);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    // The library's own load, kept as the upvalue, goes beneath the four arguments, as lua_call
    // expects.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 4, LUA_MULTRET);
    return lua_gettop(L);
}

void LuaInterface::installScriptLoaders()
{
    // The library's load must already be a global here: it becomes the upvalue of the replacement.
    // The closure is then duplicated because each setGlobal pops one value.
    getGlobal("load");
    pushCFunction(&LuaInterface::luaTextOnlyLoad, 1);
    pushValue(-1);
    setGlobal("load");
    setGlobal("loadstring");
}
