#pragma once

// The squares just inside and just outside the local player's sight, for what
// is drawn over the map only where the player sees.

#include <client/map/map.h>
#include <client/things/localplayer.h>
#include <client/things/sessionstate.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

// With a local player at (100, 100, 7) and the start-up aware range, asks
// `drawnAt` for each square whether something was drawn there; expects it
// only within sight: 9 squares off in x and 7 in y, on the player's floor.
inline void expectDrawnOnlyInSight(const std::function<bool(const Position&)>& drawnAt)
{
    const auto player = stdext::make_shared_object<LocalPlayer>();
    player->setPosition(Position(100, 100, 7));
    g_map.setAwareRange(AwareRange{8, 11, 9, 10});
    g_session.localPlayer = player;
    const std::vector<std::pair<Position, bool>> squares = {
        {{109, 107, 7}, true},  {{91, 93, 7}, true},    {{110, 100, 7}, false},
        {{100, 92, 7}, false},  {{100, 100, 6}, false}, {{100, 100, 8}, false},
    };
    for(const auto& [position, inSight] : squares)
        EXPECT_EQ(drawnAt(position), inSight) << position;
    g_session.localPlayer = nullptr;
}
