#pragma once

// The game's script API, registered after the framework's and before any script runs.
void registerClientLuaFunctions();
