// One data update as the client runs it, for scripts/update-kill-trials to
// kill. The downloads are the files of a folder; each change the update makes
// to the disk is announced on standard output ("step N") before it is made.
//
//   update_trial archive <compact name> <downloads folder> <public key hex> <listed file>...
//     the data found as at start (the archive in the write directory of that
//     compact name), the new archive written and mounted;
//   update_trial inplace <downloads folder> <public key hex> <listed file>...
//     the data in the current folder, read in the protected mode, the listed
//     files installed in place.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <physfs.h>

#include <framework/core/installjournal.h>
#include <framework/core/resourcemanager.h>

#include "../plaindecoder.h"

namespace {

std::map<std::string, std::shared_ptr<const std::string>> filesOf(const std::filesystem::path& folder)
{
    std::map<std::string, std::shared_ptr<const std::string>> files;
    for(const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if(!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[std::filesystem::relative(entry.path(), folder).string()] =
            std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const int first = mode == "archive" ? 3 : 2; // the downloads folder
    if((mode != "archive" && mode != "inplace") || argc < first + 3) {
        std::cerr << "usage: update_trial archive <compact name> <downloads folder> <public key hex> <listed file>...\n"
                     "       update_trial inplace <downloads folder> <public key hex> <listed file>...\n";
        return 2;
    }
    const auto files = filesOf(argv[first]);
    ResourceManager resources;
    resources.init(argv[0]);
    if(mode == "archive") {
        if(!resources.setupWriteDir(argv[2], argv[2]) || !resources.discoverWorkDir() || !resources.isLoadedFromArchive())
            return 3;
    } else {
        // The first file read decides the protected mode, in which updates install in place.
        resources.setDataDecoder(std::make_shared<PlainDecoder>());
        if(!PHYSFS_mount(".", nullptr, 0) || resources.loadFile("/init.lua").empty() || !resources.isEncrypted())
            return 3;
    }
    resources.setDownloadLookup([&](const std::string& path) -> std::shared_ptr<const std::string> {
        const auto it = files.find(path.starts_with("/") ? path.substr(1) : path);
        return it == files.end() ? nullptr : it->second;
    });
    resources.setUpdatePublicKey(argv[first + 1]);
    int step = 0;
    installjournal::setStepHook([&] { std::printf("step %d\n", step++), std::fflush(stdout); });
    resources.updateData(std::set<std::string>(argv + first + 2, argv + argc), true);
    if(mode == "archive" && !resources.isLoadedFromArchive())
        return 4;
    std::printf("done %d\n", step);
    std::fflush(stdout);
    resources.terminate();
    return 0;
}
