#pragma once

#include "client.h"

// The registration under the name the test fixtures and tools call it by.
inline void registerClientLuaFunctions() { g_client.registerLuaFunctions(); }
