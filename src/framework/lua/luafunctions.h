#pragma once

// The framework's script API, registered once on the Lua thread after
// LuaInterface::init and before any script runs. The steps in the order the
// application calls them; registerFrameworkLuaFunctions runs them all.
void registerGlobalLuaFunctions();
void registerCoreSingletonLuaFunctions();
void registerCoreClassLuaFunctions();
// The members of g_app that belong to the graphical application.
void registerAppLuaFunctions();
// The adaptive renderer, the window and the mouse; then graphics, textures, shaders, fonts.
void registerWindowLuaFunctions();
void registerGraphicsLuaFunctions();
// g_ui and the UIWidget class.
void registerUILuaFunctions();
// The layout classes, then UITextEdit (after the UIWidget table, its base).
void registerLayoutLuaFunctions();
void registerTextEditLuaFunctions();
// The shader-program classes.
void registerShaderProgramLuaFunctions();
// Server, Connection, Protocol, then the messages and the g_proxy and g_http tables.
void registerNetLuaFunctions();
void registerMessageLuaFunctions();
void registerProxyAndHttpLuaFunctions();

void registerFrameworkLuaFunctions();
