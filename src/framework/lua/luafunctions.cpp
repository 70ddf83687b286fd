#include "luafunctions.h"

void registerFrameworkLuaFunctions()
{
    registerGlobalLuaFunctions();
    registerCoreSingletonLuaFunctions();
    registerCoreClassLuaFunctions();
    // Next: the second group of g_app, then the graphics, window and UI
    // singletons, then UIWidget and the classes after it.
}
