// Packet recordings from outside ("records/<name>": direction, time and hex
// data per entry): loading ends in a player or the reader's error.
#include "support/fuzz_driver.h"

#include <framework/net/packetplayer.h>
#include <framework/net/recordsdirectory.h>
#include <framework/stdext/exception.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The records folder is relative to the working directory: one of our own.
void enterOwnFolder()
{
    // Never destroyed: the clean-up at exit still needs it.
    static const std::filesystem::path* dir = [] {
        auto* path = new std::filesystem::path(std::filesystem::temp_directory_path() / ("vk-fuzz-records-" + std::to_string(getpid())));
        std::filesystem::create_directories(*path / RecordsDirectory);
        std::filesystem::current_path(*path);
        std::atexit([] {
            std::error_code error;
            std::filesystem::current_path(std::filesystem::temp_directory_path(), error);
            std::filesystem::remove_all(*dir, error);
        });
        return path;
    }();
}

} // namespace

VK_FUZZ_TARGET(data, size)
{
    enterOwnFolder();
    std::ofstream(std::string(RecordsDirectory) + "/fuzz.rec", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    try {
        stdext::make_shared_object<PacketPlayer>("fuzz.rec");
    } catch(const stdext::exception&) {
    }
    return 0;
}

VK_FUZZ_SEEDS
{
    return {
        "< 0 0a0b0c\n> 120 ff00\n< 250 DEADbeef\n",
        "< 10 abc\n",
        "> -5 00\n< 9223372036854775807 0102\n",
        "? 1 00\n< x 00\n",
        "",
    };
}
