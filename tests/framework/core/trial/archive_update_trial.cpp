// One archive update as the client runs it, for scripts/update-kill-trials to
// kill: the data is found as at start (the archive in the write directory),
// the downloads are the files of a folder, and each change the update makes
// to the disk is announced on standard output ("step N") before it is made.
//
//   archive_update_trial <compact name> <downloads folder> <public key hex> <listed file>...

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <framework/core/installjournal.h>
#include <framework/core/resourcemanager.h>

int main(int argc, char* argv[])
{
    if(argc < 5) {
        std::cerr << "usage: archive_update_trial <compact name> <downloads folder> <public key hex> <listed file>...\n";
        return 2;
    }
    const std::filesystem::path downloads = argv[2];
    std::map<std::string, std::shared_ptr<const std::string>> files;
    for(const auto& entry : std::filesystem::recursive_directory_iterator(downloads)) {
        if(!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[std::filesystem::relative(entry.path(), downloads).string()] =
            std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ResourceManager resources;
    resources.init(argv[0]);
    if(!resources.setupWriteDir(argv[1], argv[1]) || !resources.discoverWorkDir() || !resources.isLoadedFromArchive())
        return 3;
    resources.setDownloadLookup([&](const std::string& path) -> std::shared_ptr<const std::string> {
        const auto it = files.find(path.starts_with("/") ? path.substr(1) : path);
        return it == files.end() ? nullptr : it->second;
    });
    resources.setUpdatePublicKey(argv[3]);
    int step = 0;
    installjournal::setStepHook([&] { std::printf("step %d\n", step++), std::fflush(stdout); });
    resources.updateData(std::set<std::string>(argv + 4, argv + argc), true);
    if(!resources.isLoadedFromArchive())
        return 4;
    std::printf("done %d\n", step);
    std::fflush(stdout);
    resources.terminate();
    return 0;
}
