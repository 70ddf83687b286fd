#pragma once

// Makes g_fonts visible to scripts.
void registerFontLuaFunctions();
