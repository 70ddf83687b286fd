/*
 * Converts the data files of the current directory in place, one after another. The list of paths
 * is complete before the first file is rewritten; each file is then read whole, compiled if it is
 * a script that qualifies, passed through encryptBuffer and written back over itself. A file that
 * cannot be read is skipped, and a failed write is logged without stopping the run. Files already
 * in the ENC3 form are left alone, so the tool can be run again over the same tree.
 */
#include "encryptiontool.h"
#include "encryption.h"
#include "logger.h"

#include <framework/stdext/format.h>
#include <framework/stdext/math.h>

#include <lua.hpp>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct LuaClose { void operator()(lua_State* L) const { lua_close(L); } };

std::deque<std::string> filesToEncrypt()
{
    std::deque<std::string> queue{"init.lua"};
    for(const char* folder : {"data", "modules", "mods", "layouts"}) {
        std::error_code error;
        if(!fs::is_directory(folder, error))
            continue;
        std::vector<std::string> found;
        for(auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
            it.increment(error)) {
            const std::string path = it->path().generic_string();
            // Both words must occur in the path: "mods/game_bot/default_config/a.lua" is left out,
            // while "mods/game_bot/a.lua" is kept.
            if(it->is_regular_file(error) && !(path.find("game_bot") != std::string::npos
                                                 && path.find("default_config") != std::string::npos))
                found.push_back(path);
        }
        if(error)
            g_logger.error(stdext::format("unable to list '%s': %s", std::string(folder), error.message()));
        // Directory iteration has no fixed order; sorting within each folder makes the order of
        // work and of the log repeatable.
        std::sort(found.begin(), found.end());
        queue.insert(queue.end(), found.begin(), found.end());
    }
    return queue;
}

bool readWhole(const std::string& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if(!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeWhole(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if(!out)
        return false;
    out.write(content.data(), std::streamsize(content.size()));
    // Closed before the check, because buffered bytes may reach the disk only now and a full disk
    // would otherwise go unnoticed.
    out.close();
    return !out.fail();
}

} // namespace

namespace DataEncryption {

std::string compileToBytecode(const std::string& buffer, const std::string& source)
{
    std::unique_ptr<lua_State, LuaClose> L(luaL_newstate());
    if(!L)
        return {};
    std::string chunkName = source;
    std::replace(chunkName.begin(), chunkName.end(), '\\', '/');
    // The leading "@" tells Lua that the chunk name is a file name: "modules\a\b.lua" becomes
    // "@/modules/a/b.lua" in error messages.
    chunkName = "@/" + chunkName;
    if(luaL_loadbuffer(L.get(), buffer.data(), buffer.size(), chunkName.c_str()) != 0)
        return {};
    std::string bytecode;
    const auto writer = [](lua_State*, const void* block, size_t size, void* data) {
        static_cast<std::string*>(data)->append(static_cast<const char*>(block), size);
        return 0;
    };
    if(lua_dump(L.get(), writer, &bytecode) != 0)
        return {};
    return bytecode;
}

void encryptDataFiles(const std::string& argument)
{
    g_logger.setLogFile("encryption.log");
    g_logger.info("----------------------");

    // The mask covers the whole argument, so "android" also yields one. For "a" it is 0x00620062;
    // an empty argument gives 0, which leaves the stored checksum plain.
    const uint32_t mask = argument.empty() ? 0 : stdext::adler32(argument.data(), argument.size());
    const bool toBytecode = argument.find("android") == std::string::npos;

    for(const std::string& path : filesToEncrypt()) {
        std::string content;
        if(!readWhole(path, content))
            continue;
        // Tested ahead of the compile step, so that enciphered bytes with a ".lua" name never
        // reach the Lua parser.
        if(content.size() >= 4 && isEncryptedData(std::string_view(content).substr(0, 4)))
            continue;

        const fs::path name(path);
        // The file name alone is compared, so an "init.lua" in a subfolder stays source text too.
        if(toBytecode && name.extension() == ".lua" && name.filename() != "init.lua") {
            std::string bytecode = compileToBytecode(content, path);
            // A script that does not compile comes back empty and lands here; content is
            // untouched, so its source is encrypted instead.
            if(bytecode.size() < 11) {
                g_logger.info(stdext::format("%s - lua but not bytecode encrypted", path));
            } else {
                content = std::move(bytecode);
                g_logger.info(stdext::format("%s - lua bytecode encrypted", path));
            }
        }

        if(!encryptBuffer(content, mask))
            g_logger.info(stdext::format("%s - already encrypted", path));
        else if(writeWhole(path, content))
            g_logger.info(stdext::format("%s - encrypted", path));
        else
            g_logger.error(stdext::format("%s - unable to write the encrypted file", path));
    }
}

} // namespace DataEncryption
