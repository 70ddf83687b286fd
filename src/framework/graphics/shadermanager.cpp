/*
 * Resolves shader texts on the caller's thread and builds the GL programs later, in events on the
 * graphics dispatcher. addTexture posts its lookup as well, so it sees the map as it stands when
 * its own event runs, not when it was called.
 */
#include "shadermanager.h"

#include <framework/core/eventdispatcher.h>
#include <framework/stdext/globalorder.h>
#include <framework/core/resourcemanager.h>

VK_GLOBAL(Shaders) ShaderManager g_shaders;

namespace {

void readIfFileName(std::string& text)
{
    // One newline is enough to mark real source, so a one-line or empty text is taken as a path,
    // for vertex and fragment texts alike.
    if(text.find('\n') == std::string::npos)
        text = g_resources.loadFile(g_resources.guessFilePath(text, "frag"));
}

} // namespace

void ShaderManager::createShader(const std::string& name, std::string vertex, std::string fragment, bool useColorMatrix)
{
    readIfFileName(vertex);
    readIfFileName(fragment);
    // A failed create leaves any earlier program of this name in place.
    graphicsDispatcher.addEvent("createShader", [this, name, vertex, fragment, useColorMatrix] {
        if(const PainterShaderProgramPtr program = ShaderProgram::create(name, vertex, fragment, useColorMatrix))
            m_shaders[name] = program;
    });
}

void ShaderManager::createOutfitShader(const std::string& name, std::string vertex, std::string fragment)
{
    createShader(name, std::move(vertex), std::move(fragment), true);
}

void ShaderManager::addTexture(const std::string& name, const std::string& file)
{
    graphicsDispatcher.addEvent("addTexture", [this, name, file] {
        // A name without a program drops the texture silently.
        if(const PainterShaderProgramPtr program = getShader(name))
            program->addMultiTexture(file);
    });
}

PainterShaderProgramPtr ShaderManager::getShader(const std::string& name)
{
    const auto it = m_shaders.find(name);
    return it != m_shaders.end() ? it->second : nullptr;
}

void ShaderManager::clear()
{
    m_shaders.clear();
}
