#pragma once

#include "featureset.h"

#include <framework/stdext/shared_object.h>

#include <cstdint>
#include <string>

class LocalPlayer;

// The facts of the current game session that every layer reads: the
// features switched on, the protocol and client versions, the local player
// and the values the game controller keeps current. The game controller
// writes it (its setters keep their checks and events); the rest read it.
class SessionState
{
public:
    int protocolVersion = 0;
    int customProtocolVersion = 0;
    int clientVersion = 0;
    stdext::shared_object_ptr<LocalPlayer> localPlayer;
    std::string worldName;
    int serverBeat = 50;
    int maxPreWalkingSteps = 2;
    bool ignoreServerDirection = true;
    // Tiles tell scripts of each thing added or removed.
    bool tileThingLuaCallback = false;

    // The code of the operating system announced at login: the custom one
    // when set (0 or more), else the platform's.
    int customOs = -1;
    int osCode() const;
    // The version the login announces: the custom one when set.
    int announcedProtocolVersion() const { return customProtocolVersion != 0 ? customProtocolVersion : protocolVersion; }
    // Upper-cases the first letter of each word while names are capitalised.
    std::string capitalizeName(const std::string& name) const;
};

// Made before the other globals of the game side, so their constructors may
// switch features on.
extern SessionState g_session;
