/*
 * Shows which responses still act when no game listens: a refused login disconnects, and refused
 * steps are still taken back on the player.
 */
#include "serverresponses.h"
#include "ignoredresponses.h"
#include "protocolgame.h"

#include <client/map/map.h>

void IgnoredResponses::processLoginRefused(ProtocolGame& protocol) { protocol.disconnect(true); }

void IgnoredResponses::processWalkCancel(const LocalPlayerPtr& player, Qln::Direction direction)
{
    player->cancelWalk(g_map, direction);
}

void IgnoredResponses::processPredictiveCancelWalk(const LocalPlayerPtr& player, const Position& position, int32_t walkId,
                                                   Qln::Direction direction)
{
    player->predictiveCancelWalk(g_map, position, walkId, direction);
}

ServerResponses& ServerResponses::ignored()
{
    // Built on first use; all callers share this one instance.
    static IgnoredResponses ignoredResponses;
    return ignoredResponses;
}
