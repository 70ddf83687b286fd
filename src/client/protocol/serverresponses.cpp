#include "serverresponses.h"
#include "ignoredresponses.h"
#include "protocolgame.h"

void IgnoredResponses::processLoginRefused(ProtocolGame& protocol) { protocol.disconnect(true); }

ServerResponses& ServerResponses::ignored()
{
    static IgnoredResponses ignoredResponses;
    return ignoredResponses;
}
