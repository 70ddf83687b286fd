/*
 * Registers the g_fonts singleton with the script interface and binds importing, clearing, looking
 * up and choosing the default font to the same FontManager object that the C++ code uses.
 */
#include "fontluafunctions.h"
#include "fontmanager.h"

#include <framework/lua/luabinder.h>
#include <framework/lua/luainterface.h>

void registerFontLuaFunctions()
{
    luaInterface.registerSingletonClass("g_fonts");
    luaInterface.bindSingletonFunction("g_fonts", "importFont", &FontManager::importFont, &g_fonts);
    luaInterface.bindSingletonFunction("g_fonts", "clearFonts", &FontManager::clearFonts, &g_fonts);
    luaInterface.bindSingletonFunction("g_fonts", "fontExists", &FontManager::fontExists, &g_fonts);
    luaInterface.bindSingletonFunction("g_fonts", "setDefaultFont", &FontManager::setDefaultFont, &g_fonts);
}
