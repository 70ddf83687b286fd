// HD minimap containers from outside: the version, the image size, the CWM
// index, the names and the PNG images. Reading ends in images or an error,
// and decoding a window of them never fails.
#include "client/map/minimaphdaccess.h"
#include "client/support/sprwriter.h"
#include "support/fuzz_stream.h"

#include <client/map/minimaphd.h>
#include <framework/core/filestream.h>

#include <exception>

// Inputs up to 1 MiB reach indexes of many entries over large blobs; the
// entries' names and map nodes cost up to about 20 times their bytes. A
// picture is decoded whole at the size its header declares, up to the frame
// buffer's 4096 x 4096 pixels, with the decoder's own buffers beside it.
VK_FUZZ_OPTIONS(.fixed = (uint64_t(64) << 20) + 3 * uint64_t(MinimapHD::MaxFrameBufferSize) * MinimapHD::MaxFrameBufferSize * 4,
                .perInflatedByte = 32, .maxLen = 1 << 20);

VK_FUZZ_TARGET(data, size)
{
    MinimapHD hd;
    try {
        // Bytes that look like gzip are inflated here, and may fail to.
        const FileStreamPtr in = vkfuzz::inputStream("/fuzz.cwm", std::string(reinterpret_cast<const char*>(data), size));
        hd.readContainer(in, "/fuzz.cwm");
    } catch(const std::exception&) {
        return 0;
    }
    // The images around (1, 1) of floors 0 and 7, as an update decodes them.
    for(const int floor : {0, 7})
        MinimapHDAccess::setGrid(hd, 3, 3, 1, 1, floor);
    return 0;
}

VK_FUZZ_SEEDS
{
    using sprwriter::container;
    using sprwriter::png;
    const sprwriter::Pixel red{255, 0, 0, 255};
    return {
        container(8, {{"0_0_0.png", png(8, 8, red)}, {"1_1_0.png", png(8, 8, red)}, {"2_1_7", png(4, 9, red)}}),
        container(16, {{"1_2_7.png", png(16, 16, red)}, {"x_1_7.png", png(1, 1, red)}, {"1_1.png", png(1, 1, red)}}),
        // A header that declares a huge picture, and bytes that are no PNG.
        container(8, {{"1_1_0.png", png(8, 8, red).substr(0, 16) + std::string("\x7F\xFF\xFF\xFF\x7F\xFF\xFF\xFF", 8) +
                                        png(8, 8, red).substr(24)},
                      {"0_1_0.png", "not a png"}}),
        container(0, {{"1_1_0.png", png(8, 8, red)}}),
        container(8, {}, 2),
        vkfuzz::gzipLooking(""),
    };
}
