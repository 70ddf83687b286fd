#pragma once

#include "featureset.h"

#include <framework/stdext/shared_object.h>

#include <string>

class LocalPlayer;

// The facts of the game session that the layers below the game read. The
// game controller writes them (its setters keep their checks and events);
// the feature set is g_features; the protocol version and the walk counters
// are the protocol's, the custom OS and version the game's.
class SessionState
{
public:
    // Set by the game (setClientVersion); read by the thing types and items,
    // the tiles and map files, and the login.
    int clientVersion = 0;
    // Made by the game at each login or playback, dropped at the session's
    // end; every layer reads it.
    stdext::shared_object_ptr<LocalPlayer> localPlayer;
    // Set by the game at login, cleared at the session's end; the map files name it.
    std::string worldName;
    // Set by the game from the login message; creatures time their steps by it.
    int serverBeat = 50;
    // Set by the scripts through the game; the local player's pre-walk stops there.
    int maxPreWalkingSteps = 2;
    // Set by the scripts through the game; read by the local player's walk and the map reader.
    bool ignoreServerDirection = true;
    // Set by the scripts through the game: tiles tell scripts of each thing
    // added or removed; the map reader follows it.
    bool tileThingLuaCallback = false;
};

// Made before the other globals of the game side, which may read it as they are made.
extern SessionState g_session;
