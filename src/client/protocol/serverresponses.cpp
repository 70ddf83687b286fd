#include "serverresponses.h"
#include "ignoredresponses.h"
#include "protocolgame.h"

void IgnoredResponses::processLoginRefused(ProtocolGame& protocol) { protocol.disconnect(true); }

void IgnoredResponses::processWalkCancel(const LocalPlayerPtr& player, Qln::Direction direction)
{
    player->cancelWalk(direction);
}

void IgnoredResponses::processPredictiveCancelWalk(const LocalPlayerPtr& player, const Position& position, int32_t walkId,
                                                   Qln::Direction direction)
{
    player->predictiveCancelWalk(position, walkId, direction);
}

ServerResponses& ServerResponses::ignored()
{
    static IgnoredResponses ignoredResponses;
    return ignoredResponses;
}
