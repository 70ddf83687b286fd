#pragma once

#include "animatedtexture.h"
#include "texture.h"

#include <iosfwd>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// One texture per image file, shared by everyone who names the file. Loads
// PNG and APNG files; no GL work is done here (textures upload themselves).
class TextureManager
{
public:
    // The cached texture of the file, loaded (with smoothing on) on first use; none when it cannot be loaded.
    TexturePtr getTexture(const std::string& fileName);
    // A texture (or an animated one) of the PNG or APNG data; caches nothing. None for
    // data that is not a PNG (silently) and for pictures too large for GL (logged).
    TexturePtr loadTexture(std::istream& stream);
    void clearCache();
    // Reads every cached picture from its file again into the same texture objects.
    void reload();
    void preload(const std::string& fileName) { getTexture(fileName); }

private:
    std::unordered_map<std::string, TexturePtr> m_textures;
    std::vector<stdext::shared_object_ptr<AnimatedTexture>> m_animatedTextures;
    // Recursive: getTexture calls loadTexture, which registers animations under the same lock.
    std::recursive_mutex m_mutex;
};

extern TextureManager g_textures;
