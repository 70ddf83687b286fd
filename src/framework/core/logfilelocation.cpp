/*
 * Returns at the first candidate folder that serves; it builds a path and does not open the log
 * itself.
 */
#include "logfilelocation.h"

#include <filesystem>
#include <system_error>

#include <physfs.h>

std::string logFileLocation(const std::string& appName, const std::string& compactName)
{
    const std::string name = compactName + ".log";
    std::error_code error;
    // With an error code, a test that fails counts as "not there" and does not throw.
    if(std::filesystem::exists("init.lua", error) || std::filesystem::exists("data.zip", error))
        return name;
    if(const char* prefDir = PHYSFS_getPrefDir(appName.c_str(), compactName.c_str()))
        return (std::filesystem::path(prefDir) / name).string();
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    return ((error ? std::filesystem::path("/tmp") : temporary) / name).string();
}
