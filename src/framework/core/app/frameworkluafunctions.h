#pragma once

// g_app: the members of Application, then those of the graphical application.
void registerAppLuaFunctions();
// Every library's step of the framework's script API, in order (lua/api/luafunctions.h).
void registerFrameworkLuaFunctions();
