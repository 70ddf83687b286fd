#pragma once

#include "paintershaderprogram.h"

#include <string>
#include <unordered_map>

// Programs by name. Scripts define them on their thread; compiling, linking and
// adding textures is posted to the graphics dispatcher, and the map is used
// only on the main thread.
class ShaderManager
{
public:
    // Each shader text without a newline is a file name (".frag" added when missing), read now.
    void createShader(const std::string& name, std::string vertex, std::string fragment, bool useColorMatrix = false);
    void createOutfitShader(const std::string& name, std::string vertex, std::string fragment);
    void addTexture(const std::string& name, const std::string& file);
    PainterShaderProgramPtr getShader(const std::string& name);
    void clear();

private:
    std::unordered_map<std::string, PainterShaderProgramPtr> m_shaders;
};

extern ShaderManager g_shaders;
