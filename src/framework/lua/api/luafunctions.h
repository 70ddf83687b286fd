#pragma once

// The framework's script API, registered once on the Lua thread after
// LuaInterface::init and before any script runs: one step per library, in the
// order the application calls them (core, the application, platform,
// graphics, UI, net, then sound's registerSoundLuaFunctions).

// Global functions, the core singletons, then the core classes.
void registerCoreLuaFunctions();
// g_platform, the adaptive renderer, the window and the mouse.
void registerPlatformLuaFunctions();
// Graphics, textures, shaders, fonts, then the shader-program classes.
void registerGraphicsLuaFunctions();
// g_ui, the UIWidget class, the layout classes, then UITextEdit.
void registerUILuaFunctions();
// Server, Connection, Protocol, then the messages and the g_proxy and g_http tables.
void registerNetLuaFunctions();

// The parts of the steps above.
void registerGlobalLuaFunctions();
void registerCoreSingletonLuaFunctions();
void registerCoreClassLuaFunctions();
void registerLayoutLuaFunctions();
void registerTextEditLuaFunctions();
void registerShaderProgramLuaFunctions();
void registerMessageLuaFunctions();
void registerProxyAndHttpLuaFunctions();
