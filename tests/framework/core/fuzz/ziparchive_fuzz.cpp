// Zip archives from outside as the resource manager unpacks downloaded bytes
// (decompressArchive): the directory, names, sizes, CRCs, stored and deflated
// entries. Unpacking ends in files or an error, and every file has a key that
// starts with "/" and holds no backslash, and is not empty.
#include "support/fuzz_driver.h"

#include <framework/core/resourcemanager.h>
#include <framework/core/ziparchive.h>
#include <framework/stdext/exception.h>

#include <physfs.h>

#include <cstdio>
#include <cstdlib>

namespace {

void fault(const char* what, const std::string& key)
{
    std::fprintf(stderr, "zip archive: %s: %s\n", what, key.c_str());
    std::abort();
}

// Shorter bytes are a path, read through the file system (with nothing mounted there).
constexpr size_t minArchiveBytes = 64;

} // namespace

VK_FUZZ_TARGET(data, size)
{
    // The warnings of names that are no names would flood the output.
    static const bool quiet = [] {
        vkfuzz::quietLog();
        return PHYSFS_init(nullptr) != 0;
    }();
    (void)quiet;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if(bytes.size() < minArchiveBytes)
        bytes.resize(minArchiveBytes, '\0');
    ResourceManager resources;
    try {
        for(const auto& [key, content] : resources.decompressArchive(bytes)) {
            if(!key.starts_with("/") || key.find('\\') != std::string::npos)
                fault("a key out of form", key);
            if(content.empty())
                fault("an empty file", key);
        }
    } catch(const stdext::exception&) {
    }
    return 0;
}

VK_FUZZ_SEEDS
{
    const auto archive = [](const std::map<std::string, std::string>& files, int level) {
        ZipArchiveWriter writer;
        for(const auto& [name, content] : files)
            writer.add(name, content, level);
        return writer.finish();
    };
    const std::string some = archive({{"a.txt", "hello"}, {"dir\\b.txt", std::string(300, 'b')}, {"/lead.lua", "x = 1"}}, 1);
    std::string badCrc = some;
    badCrc[16] = char(badCrc[16] ^ 0xFF); // the first entry's CRC in its local header
    return {
        some,
        archive({{"stored.bin", std::string(100, 's')}, {"folder/", "x"}, {"zero", "z"}}, 0),
        archive({{"deep/er/name.png", std::string(5000, '\xAB')}}, 9),
        badCrc,
        some.substr(0, some.size() / 2),
        some.substr(some.size() / 3),
    };
}
