// Minimap files from outside: reading ends in blocks or an error, and every
// record read is whole.
#include "client/support/vkmmwriter.h"
#include "support/fuzz_stream.h"

#include <client/map/minimapcasual.h>
#include <framework/core/filestream.h>

#include <cstdlib>
#include <exception>

// Inputs up to 1 MiB reach files of many small blocks; a read holds the
// inflated file and at most the blocks a minimap loads.
VK_FUZZ_OPTIONS(.fixed = (uint64_t(64) << 20) + MinimapCasual::MaxLoadedBlocks * (sizeof(MinimapBlock) + 64),
                .perInflatedByte = 4, .maxLen = 1 << 20);

VK_FUZZ_TARGET(data, size)
{
    MinimapCasual minimap;
    try {
        // Bytes that look like gzip are inflated here, and may fail to.
        const FileStreamPtr in = vkfuzz::inputStream("/fuzz.vkmm", std::string(reinterpret_cast<const char*>(data), size));
        minimap.readVkmm(in);
    } catch(const std::exception&) {
    }
    // Squares of the seeds' blocks, and the default elsewhere.
    for(const Position& p : {Position(0, 0, 7), Position(63, 63, 7), Position(64, 0, 0), Position(65535, 65535, 15)}) {
        if(minimap.copyTile(p) != *minimap.getTile(p))
            std::abort();
    }
    minimap.clean();
    return 0;
}

VK_FUZZ_SEEDS
{
    using namespace vkmmwriter;
    std::string some = records({1, 30, 15});
    setRecord(some, 63, 63, {8, 255, 1});
    return {
        file({{0, 0, 7, some}, {64, 0, 0, records()}}),
        file({{65472, 65472, 15, some}}, {.padding = "pad"}),
        header() + block(0, 0, 7, deflate(some), 65535) + endMarker(),
        header() + block(0, 0, 7, "not zlib") + endMarker(),
        file({}, {.version = 2}),
        vkfuzz::gzipLooking(""),
    };
}
