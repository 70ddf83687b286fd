#pragma once

// The game side's script API. The program's one Client registers it once at
// start-up, after the framework's and before any game-side initialisation.
class Client
{
public:
    void registerLuaFunctions();
};

extern Client g_client;
