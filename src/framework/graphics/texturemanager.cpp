/*
 * Turns image files into shared textures and keeps them by name. getTexture looks in the cache,
 * then reads the file and passes the stream to loadTexture, which builds a still or an animated
 * texture from the decoded frames. The cache and the list of animations share one lock, which
 * getTexture and reload hold even while they read files, so other threads wait for them.
 */
#include "texturemanager.h"
#include "graphics.h"
#include "image.h"
#include "pngcodec.h"

#include <framework/stdext/globalorder.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/stdext/format.h>

#include <exception>
#include <sstream>

VK_GLOBAL(Textures) TextureManager g_textures;

namespace {

// Pictures from files and scripts are refused when GL could not hold them.
bool fitsOrLog(const Size& size)
{
    if(Texture::fitsMaxTextureSize(size))
        return true;
    const int maximum = g_graphics.getMaxTextureSize();
    g_logger.error(stdext::format("Tried to create texture with size %ix%i while maximum texture size is %ix%i", size.width(),
                                  size.height(), maximum, maximum));
    return false;
}

} // namespace

TexturePtr TextureManager::getTexture(const std::string& fileName)
{
    std::lock_guard lock(m_mutex);
    if(const auto it = m_textures.find(fileName); it != m_textures.end())
        return it->second;

    const std::string resolved = g_resources.resolvePath(fileName);
    // Another spelling of the name may have loaded the same file already.
    if(const auto it = m_textures.find(resolved); it != m_textures.end())
        return it->second;

    TexturePtr texture;
    try {
        const std::string path = g_resources.guessFilePath(resolved, "png");
        std::stringstream stream;
        g_resources.readFileStream(path, stream);
        texture = loadTexture(stream);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Unable to load texture '%s': %s", fileName, e.what()));
        // A failure is not cached, so the next call for this name tries the file again.
        texture = nullptr;
    }

    if(texture) {
        texture->setSmooth(true);
        m_textures[resolved] = texture;
        // Kept under both names, so that the next call with the same spelling skips resolving the
        // path.
        m_textures[fileName] = texture;
    }
    return texture;
}

TexturePtr TextureManager::loadTexture(std::istream& stream)
{
    DecodedPng apng;
    if(decodeApng(stream, apng) != 0)
        return nullptr;

    const Size size(int(apng.width), int(apng.height));
    if(!fitsOrLog(size))
        return nullptr;

    if(apng.frameCount < 2)
        return TexturePtr(new Texture(ImagePtr(new Image(size, 4, apng.slot(0))), false));

    const size_t slots = apng.slotBytes() ? apng.pixels.size() / apng.slotBytes() : 0;
    std::vector<ImagePtr> images;
    std::vector<int> delays;
    // Frames start at firstFrame: with 3 frames, a firstFrame of 1 and 4 slots, slots 1 to 3 are
    // used and slot 0 is left out. The slot check stops the loop when fewer pictures were decoded
    // than announced.
    for(uint32_t k = 0; k < apng.frameCount && k + apng.firstFrame < slots; ++k) {
        // A missing delay becomes 0, which keeps both lists the same length.
        delays.push_back(k < apng.delays.size() ? int(apng.delays[k]) : 0);
        images.push_back(ImagePtr(new Image(size, 4, apng.slot(k + apng.firstFrame))));
    }
    const stdext::shared_object_ptr<AnimatedTexture> animation(new AnimatedTexture(size, images, delays));
    std::lock_guard lock(m_mutex);
    m_animatedTextures.push_back(animation);
    return animation;
}

void TextureManager::clearCache()
{
    std::lock_guard lock(m_mutex);
    // Drops only the manager's references; textures still owned elsewhere live on.
    m_animatedTextures.clear();
    m_textures.clear();
}

void TextureManager::reload()
{
    std::lock_guard lock(m_mutex);
    for(const auto& [name, texture] : m_textures) {
        const ImagePtr image = Image::load(g_resources.guessFilePath(name, "png"));
        // A file that cannot be read or is too large leaves the old picture in place. A texture
        // kept under two names is read and replaced twice.
        if(image && fitsOrLog(image->getSize()))
            texture->replace(image);
    }
}
