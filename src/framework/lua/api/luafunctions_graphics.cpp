/*
 * Gives scripts the graphics side of the program as global tables, each tied to one C++ singleton
 * whose member functions are called directly. The particle table is the exception: it has no C++
 * object behind it. The shader program classes are registered at the end through a separate
 * function.
 */
#include "luafunctions.h"

#include <framework/lua/luabinder.h>

#include <framework/graphics/fontmanager.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/shadermanager.h>
#include <framework/graphics/texturemanager.h>

#include <string>

void registerGraphicsLuaFunctions()
{
    luabinder::registerSingleton("g_graphics", &g_graphics)
        .method("getVendor", &Graphics::getVendor)
        .method("getRenderer", &Graphics::getRenderer)
        .method("getVersion", &Graphics::getVersion)
        .method("getExtensions", &Graphics::getExtensions);

    // The string is the name scripts use and the member pointer is what runs, so a C++ rename
    // leaves scripts working as long as the string stays.
    luabinder::registerSingleton("g_textures", &g_textures)
        .method("preload", &TextureManager::preload)
        .method("clearCache", &TextureManager::clearCache)
        .method("reload", &TextureManager::reload);

    luabinder::registerSingleton("g_shaders", &g_shaders)
        .method("createShader", &ShaderManager::createShader)
        .method("createOutfitShader", &ShaderManager::createOutfitShader)
        .method("addTexture", &ShaderManager::addTexture);

    luabinder::registerSingleton("g_fonts", &g_fonts)
        .method("clearFonts", &FontManager::clearFonts)
        .method("importFont", &FontManager::importFont)
        .method("fontExists", &FontManager::fontExists)
        .method("setDefaultFont", &FontManager::setDefaultFont);

    // There is no particle system; scripts that import particles get nothing done.
    luaInterface.registerSingletonClass("g_particles");
    // The argument is accepted and dropped, so a script's call succeeds without loading anything.
    luaInterface.bindSingletonFunction("g_particles", "importParticle", [](const std::string&) {});

    registerShaderProgramLuaFunctions();
}
