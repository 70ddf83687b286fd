#pragma once

#include <client/things/localplayer.h>
#include <client/things/position.h>

#include <functional>

// Told of the local player a pull put on the centre.
using PulledToCentre = std::function<void(const LocalPlayerPtr& player)>;

// The map's centre is where the server shows the world; the local player's
// position is the player's own. The two part for a while: a pre-walked step
// runs ahead of the centre until the server confirms it, and the server may
// move the view without the player. A player left off every tile by such a
// move is put on the centre once the events already queued have run.
// A position equal to the current centre changes nothing.
void centreView(const Position& centre);
// As above; pulled hears of the player when it is put on the centre.
void centreView(const Position& centre, PulledToCentre pulled);
