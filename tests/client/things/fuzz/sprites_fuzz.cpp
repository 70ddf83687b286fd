// Sprite files from outside, read from memory: the first byte picks a classic
// file (0), an enciphered "VKQX" file (1) or an HD container (2); then a few
// dozen sprite images are asked for. Every answer is none or a whole picture.
#include "client/support/sprwriter.h"
#include "support/fuzz_stream.h"

#include <client/things/spritemanager.h>
#include <framework/graphics/pngcodec.h>
#include <framework/stdext/exception.h>

#include <cstdlib>

namespace {

void checkImage(const ImagePtr& image, int size)
{
    if(image && (image->getSize() != Size(size, size) || image->getPixels().size() != size_t(size) * size_t(size) * 4))
        std::abort();
}

} // namespace

namespace {

// The PNG decoder takes a picture's canvas (and its inflate buffer and row)
// at the size its header declares, up to the largest texture: the run
// assumes a texture limit of 2048, and the bound allows for that.
constexpr int TextureLimit = 2048;
constexpr uint64_t PictureBytes = uint64_t(TextureLimit) * TextureLimit * 4;

} // namespace

// Inputs up to 1 MiB reach files of millions of declared sprites; a read
// holds the inflated file and a copy of its sprites.
VK_FUZZ_OPTIONS(.fixed = (uint64_t(64) << 20) + 4 * PictureBytes, .perInflatedByte = 4, .maxLen = 1 << 20);

VK_FUZZ_TARGET(data, size)
{
    static const bool limited = (setPngMaxTextureSize(TextureLimit), true);
    (void)limited;
    if(size < 1)
        return 0;
    FileStreamPtr stream;
    try {
        // Bytes that look like gzip are inflated here, and may fail to.
        stream = vkfuzz::inputStream("fuzz", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } catch(const stdext::exception&) {
        return 0;
    }
    g_sprites.unload();
    const int kind = data[0] % 3;
    if(kind < 2) {
        g_sprites.readSprFile(stream);
        for(int id = 0; id < 40; ++id)
            checkImage(g_sprites.getSpriteImage(id), 32);
        checkImage(g_sprites.getSpriteImage(-1), 32);
    } else {
        g_sprites.readContainer(stream);
        for(uint32_t id = 0; id < 40; ++id) {
            const ImagePtr image = g_sprites.decodeHDImage(id);
            if(image && image->getPixels().size() < size_t(image->getWidth()) * size_t(image->getHeight()) * 4)
                std::abort();
        }
    }
    g_sprites.unload();
    return 0;
}

VK_FUZZ_SEEDS
{
    using namespace sprwriter;
    std::vector<ClassicSprite> classic(3);
    classic[0].data = runs({{2, {{1, 2, 3, 4}}}, {1020, {{5, 6, 7, 8}, {9, 9, 9, 9}}}});
    classic[1].present = false;
    classic[2].data = runs({{1030, {}}, {0, {{1, 1, 1, 1}}}});
    return {
        std::string(1, '\0') + classicFile(5, classic),
        std::string(1, '\1') +
            encipheredFile(9, {encipheredSprite(0, {{3, {{1, 2, 3, 0}}}}), "", encipheredSprite(1, {{0, {{4, 5, 6, 7}}}}),
                               encipheredSprite(2, {{0, {{1, 1, 1, 1}}}})}),
        std::string(1, '\2') + container(32, {{"1", png(2, 2, {1, 2, 3, 4})}, {"3", "not a png"}, {"1", png(1, 1, {0, 0, 0, 0})}}),
        vkfuzz::gzipLooking(std::string(1, '\0')),
    };
}
